// Not a test: a network pre-installation with the sample medium on generated
// worlds of growing size, for bench/preinstall_bench.sh. Prints figures and
// asserts nothing about time.
#include <gtest/gtest.h>

#include <cstdio>

#include "deploy/preinstall.h"
#include "deploy/tests/bench_support.h"
#include "package/sample_medium.h"
#include "platform/files.h"
#include "tests/support/temp_world.h"

namespace {

using namespace tvm;
using namespace tvm::deploy::testing;

TEST(PreinstallBench, DISABLED_NetworkPreinstallation) {
    for (const int computers : benchSizes("10 50 255")) {
        const platform::WorldSpec plan = benchWorld(computers);
        int off = 0;
        for (const auto& c : plan.computers) off += c.switchedOn ? 0 : 1;
        test::TempWorld w(plan);
        ASSERT_TRUE(package::WriteSampleMedium("D:\\"));

        bool offered = false;
        const double total = timedPreinstallation(benchInput(plan), offered);
        ASSERT_TRUE(offered);
        EXPECT_EQ(w.messages().shown().size(), static_cast<size_t>(off));
        std::printf("BENCH computers=%d off=%d total_s=%.3f per_computer_ms=%.2f\n", computers, off, total,
                    1000.0 * total / computers);
    }
}

}  // namespace
