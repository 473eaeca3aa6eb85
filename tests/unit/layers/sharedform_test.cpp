// One decode of a layer file for the requests of the same state of it at the same time.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "core/layers/sharedform.hpp"

namespace vrn {
namespace {

using Role = SharedLayerForms::Role;

// Size and time together stand for one state of the file: key_of(100, 1) called twice names the
// same state, while key_of(101, 1) or key_of(100, 2) names another.
LayerFileKey key_of(std::uintmax_t size, int seconds) {
    return {"maps/data/info.grle", {size, std::filesystem::file_time_type(std::chrono::seconds(seconds))}};
}

// Waits until `n` requests hold an entry of the key; a request that never joins fails the test
// after a minute instead of hanging it.
void wait_for_users(const SharedLayerForms& forms, const LayerFileKey& key, std::size_t n) {
    // The steady clock keeps the limit at one minute even if the system time is changed during the
    // wait.
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (forms.users_of(key) < n) {
        if (std::chrono::steady_clock::now() > until) {
            ADD_FAILURE() << "a request never joined";
            return;
        }
        std::this_thread::yield();
    }
}

// Counts decodes over all the threads of a test, hence the atomic. The lambdas of a test pass
// different bytes, so the text of a form also tells whose decode made it.
struct CountedDecode {
    std::atomic<int> calls{0};
    SharedForm operator()(std::string bytes) {
        ++calls;
        return std::make_shared<std::string>(std::move(bytes));
    }
};

TEST(SharedLayerForms, AnOwnerJoiningAReaderTakesTheSameDecodeWithoutASecond) {
    SharedLayerForms forms;
    CountedDecode decode;
    const LayerFileKey key = key_of(100, 1);
    std::string taken;
    {
        // Held in an optional so that the reader's use can be ended at a chosen moment, before the
        // scope closes.
        std::optional<SharedLayerForms::Use> reader(forms.use(key, Role::Read, [&] { return decode("values"); }));
        // The owner needs its own thread because take() blocks while the reader still holds the
        // form.
        std::thread owner([&] {
            auto use = forms.use(key, Role::Own, [&] { return decode("decoded again"); });
            taken = std::move(use).take();
        });
        // Without this wait the reader could let go before the owner has joined; the owner would
        // then decode for itself and the count would be 2.
        wait_for_users(forms, key, 2);
        ASSERT_NE(reader->form(), nullptr);
        EXPECT_EQ(*reader->form(), "values") << "the owner waits for the reader before it takes the form";
        // The reset must come before the join: the owner waits for the reader to let go, so
        // joining first would hang.
        reader.reset();
        owner.join();
    }
    EXPECT_EQ(taken, "values");
    EXPECT_EQ(decode.calls, 1);
    EXPECT_EQ(forms.users_of(key), 0u) << "the entry is gone once both are done";
    auto later = forms.use(key, Role::Read, [&] { return decode("later"); });
    EXPECT_EQ(*later.form(), "later") << "a request after both are done decodes anew";
}

TEST(SharedLayerForms, AReaderJoiningAnOwnerStillDecodingWaitsForItsForm) {
    SharedLayerForms forms;
    CountedDecode decode;
    const LayerFileKey key = key_of(100, 1);
    std::string seen;
    std::thread reader;
    // The reader starts from inside the owner's decode, when the entry exists but has no form yet.
    // The decode returns after both requests are counted, so the reader has to wait for it.
    auto owner = forms.use(key, Role::Own, [&] {
        reader = std::thread([&] {
            const auto use = forms.use(key, Role::Read, [&] { return decode("decoded again"); });
            if (use.form() != nullptr) seen = *use.form();
        });
        wait_for_users(forms, key, 2);
        return decode("values");
    });
    EXPECT_EQ(std::move(owner).take(), "values");
    reader.join();
    EXPECT_EQ(seen, "values");
    EXPECT_EQ(decode.calls, 1);
}

TEST(SharedLayerForms, AnotherStateOfTheFileOrASecondOwnerIsDecodedForItself) {
    struct Case {
        const char* what;
        LayerFileKey key;
        Role role;
    };
    const Case cases[] = {
        {"the file's size changed", key_of(101, 1), Role::Read},
        {"the file's time changed", key_of(100, 2), Role::Read},
        {"another file", {"maps/data/other.grle", key_of(100, 1).stamp}, Role::Read},
        {"a second owner", key_of(100, 1), Role::Own},
    };
    for (const Case& c : cases) {
        SharedLayerForms forms;
        CountedDecode decode;
        // The first use stays alive while the second is made, so a second decode comes from the
        // differing key or role and not from an entry that has already gone.
        auto first = forms.use(key_of(100, 1), Role::Own, [&] { return decode("before"); });
        const auto second = forms.use(c.key, c.role, [&] { return decode("after"); });
        ASSERT_NE(second.form(), nullptr) << c.what;
        EXPECT_EQ(*second.form(), "after") << c.what;
        EXPECT_EQ(decode.calls, 2) << c.what;
        // The second use is still held on this same thread. The take returns nonetheless, since
        // the second has a form of its own that the first need not wait for.
        EXPECT_EQ(std::move(first).take(), "before") << c.what;
    }
}

TEST(SharedLayerForms, ADecodeThatGivesNothingOrThrowsLetsTheWaitingGoWithoutAForm) {
    for (const bool throws : {false, true}) {
        SharedLayerForms forms;
        const LayerFileKey key = key_of(100, 1);
        bool joined_with_form = true;
        std::thread joiner;
        const auto decode = [&]() -> SharedForm {
            joiner = std::thread([&] {
                // Were this decode to run, the joiner would hold "own"; a null form shows that it
                // was released by the failed decode and did not try again.
                const auto use = forms.use(key, Role::Own, [] { return std::make_shared<std::string>("own"); });
                joined_with_form = use.form() != nullptr;
            });
            wait_for_users(forms, key, 2);
            if (throws) throw std::runtime_error("out of memory");
            return nullptr;
        };
        if (throws) {
            // The exception reaches the request whose decode threw, while the joiner just gets a
            // use without a form.
            EXPECT_THROW(forms.use(key, Role::Read, decode), std::runtime_error);
        } else {
            EXPECT_EQ(forms.use(key, Role::Read, decode).form(), nullptr);
        }
        // The join makes the flag readable here and ends the joiner's use, so the count below can
        // be zero.
        joiner.join();
        EXPECT_FALSE(joined_with_form) << throws;
        EXPECT_EQ(forms.users_of(key), 0u) << throws;
    }
}

}  // namespace
}  // namespace vrn
