// Terminal columns of a text: what the help is measured by.
#include "cli/DisplayWidth.h"

#include <gtest/gtest.h>

using namespace tarnwick;

TEST(DisplayWidth, WideCharactersTakeTwoColumns)
{
    struct Case {
        std::string text;
        std::size_t columns;
    } cases[] = {
        {"", 0}, {"usage: ", 7}, {"使い方: ", 8}, {"用法：", 6}, {"マイフォルダ", 12}, {"（既定は 2s）", 13}, {"한국어", 6}, {"café", 4}, {"𠀋", 2},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DisplayWidth::of(c.text), c.columns) << c.text;
}
