#include "platform/env.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <vector>

#include "support/system/scopedenv.hpp"

namespace vrn::platform {
namespace {

#ifndef _WIN32
// The instants of local times in winter and summer and around midnight, as a zip entry's date
// is turned into one.
std::vector<std::time_t> local_instants() {
    std::vector<std::time_t> out;
    for (const int month : {0, 6, 9}) {
        std::tm t{};
        t.tm_year = 124;
        t.tm_mon = month;
        t.tm_mday = 27;
        t.tm_hour = 23;
        t.tm_min = 59;
        t.tm_isdst = -1;
        out.push_back(std::mktime(&t));
    }
    return out;
}

// Reading the zone once keeps the system's zone: every local time is the same instant as before.
// A zone the user set stays as it is.
TEST(TimeZone, ReadOnceKeepsTheSystemsZoneAndOneTheUserSet) {
    {
        test::ScopedEnv tz("TZ", "");
        ::unsetenv("TZ");
        ::tzset();
        const std::vector<std::time_t> before = local_instants();
        read_time_zone_once();
        ASSERT_NE(std::getenv("TZ"), nullptr);
        EXPECT_STREQ(std::getenv("TZ"), ":/etc/localtime");
        EXPECT_EQ(local_instants(), before);
    }
    {
        const test::ScopedEnv tz("TZ", "America/New_York");
        read_time_zone_once();
        EXPECT_STREQ(std::getenv("TZ"), "America/New_York");
    }
    ::tzset();
}
#endif

}  // namespace
}  // namespace vrn::platform
