#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

// The client's workers (thumbnails, exchanges, watched uploads) are never
// joined and may still be finishing a task when the tests end; running the
// static destructors under them crashes at random. The results are printed
// by then, so the process leaves without them, as the client itself does.
int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    const int status = RUN_ALL_TESTS();
    std::fflush(nullptr);
    std::_Exit(status);
}
