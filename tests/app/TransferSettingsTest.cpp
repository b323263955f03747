// The executor takes its transfers at once and its retries from the stored
// settings, bounded, and one run may override both.
#include "app/AppDataManager.h"
#include "engine/CloudService.h"
#include "local/ConfigInfo.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

using namespace tarnwick;
using namespace tarnwick::test;

namespace {

class TransferSettings : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("XDG_DATA_HOME", home.path().c_str(), 1);
        manager = std::make_unique<AppDataManager>();
    }
    void TearDown() override
    {
        manager.reset();
        unsetenv("XDG_DATA_HOME");
    }

    const StorageServiceConfig& built()
    {
        manager->initCloudService();
        return *manager->cloudSrv()->storage()->config();
    }

    TempDir home;
    std::unique_ptr<AppDataManager> manager;
};

TEST_F(TransferSettings, StoredValuesBoundedAndOverriddenForOneRun)
{
    EXPECT_EQ(built().transfers, 4);
    EXPECT_EQ(built().retries, 3);

    struct Case {
        std::int64_t transfers, retries;
        int expectTransfers, expectRetries;
    };
    for (const Case& c : {Case{1, 0, 1, 0}, Case{0, -5, 1, 0}, Case{1000, 1000, 16, 10}}) {
        manager->configDefine()->setTransfers(c.transfers);
        manager->configDefine()->setRetries(c.retries);
        EXPECT_EQ(built().transfers, c.expectTransfers);
        EXPECT_EQ(built().retries, c.expectRetries);
    }

    manager->overrideTransfers(2, std::nullopt);
    EXPECT_EQ(built().transfers, 2);
    EXPECT_EQ(built().retries, 10);
    EXPECT_EQ(manager->configDefine()->transfers(), 1000) << "an override is not stored";
}

}  // namespace
