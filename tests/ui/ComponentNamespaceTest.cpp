// The window's component names: identifier rule, uniqueness without regard
// to letter case, look-up, and names freed with their components.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "ui/ComponentNamespace.h"

namespace tirv {
namespace {

// Plain ints serve as components here, since the tests use nothing but their addresses as keys.
class ComponentNamespaceTest : public ::testing::Test {
protected:
    // The window as it stands before any run-time socket: a few of its
    // controls and components.
    ComponentNamespaceTest() {
        for (int i = 0; i < 3; ++i) names.SetName(&window[i], kWindowNames[i]);
    }

    // The error text of naming the component, or nothing when it succeeds.
    std::optional<std::string> NameFails(void* component, const std::string& name) {
        // Turns the exception into a value, so a test can compare success and the exact error text
        // in one line. Another exception type passes through and fails the test.
        try {
            names.SetName(component, name);
            return std::nullopt;
        } catch (const EComponentError& failure) {
            return failure.message();
        }
    }

    // Mixed case on purpose: the tests look these up and try to take them in other letter cases.
    static constexpr const char* kWindowNames[3] = {"Client1", "UDPClient", "Edit2"};
    int window[3] = {};
    int newSocket = 0;
    TComponentNamespace names;
};

TEST_F(ComponentNamespaceTest, NamingANewComponent) {
    struct Case {
        std::string name;
        std::optional<std::string> error;
    };
    const Case cases[] = {
        {"Client192_168_119_141", std::nullopt},
        {"Client", std::nullopt},
        {"_x9", std::nullopt},
        {"", std::nullopt},
        {"Client1", "A component named Client1 already exists"},
        {"client1", "A component named client1 already exists"},
        {"UDPCLIENT", "A component named UDPCLIENT already exists"},
        {"Client-x", "''Client-x'' is not a valid component name"},
        {"Clientmy-host", "''Clientmy-host'' is not a valid component name"},
        {"Client::1", "''Client::1'' is not a valid component name"},
        {"1Client", "''1Client'' is not a valid component name"},
        {"Client\xC0", "''Client\xC0'' is not a valid component name"},  // not a Latin letter
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case works on its own copy holding the three window names, so a name accepted in
        // one case cannot clash in a later one.
        TComponentNamespace fresh = names;
        int component = 0;
        std::optional<std::string> error;
        try {
            fresh.SetName(&component, c.name);
        } catch (const EComponentError& failure) {
            error = failure.message();
        }
        EXPECT_EQ(error, c.error);
        // A refused component stays registered, unnamed.
        EXPECT_TRUE(fresh.Contains(&component));
        // For "client1" an error is expected, so the name must read back empty; for "_x9" it must
        // read back as given.
        EXPECT_EQ(fresh.Name(&component), c.error ? "" : c.name);
    }
}

TEST_F(ComponentNamespaceTest, ReSettingTheSameNameDoesNothing) {
    EXPECT_EQ(NameFails(&window[0], "Client1"), std::nullopt);
    EXPECT_EQ(names.Name(&window[0]), "Client1");
    // Only other components count, so its own name in other letters is fine.
    EXPECT_EQ(NameFails(&window[0], "CLIENT1"), std::nullopt);
    EXPECT_EQ(names.Name(&window[0]), "CLIENT1");
}

TEST_F(ComponentNamespaceTest, EmptyNamesNeverClash) {
    int other = 0;
    EXPECT_EQ(NameFails(&newSocket, ""), std::nullopt);
    EXPECT_EQ(NameFails(&other, ""), std::nullopt);
    // Two unnamed components are registered by now, yet an empty name finds neither.
    EXPECT_EQ(names.FindComponent(""), nullptr);
    // Three from the fixture, plus newSocket and other.
    EXPECT_EQ(names.Count(), 5u);
}

TEST_F(ComponentNamespaceTest, LookUpIgnoresLetterCase) {
    EXPECT_EQ(names.FindComponent("Client1"), &window[0]);
    EXPECT_EQ(names.FindComponent("CLIENT1"), &window[0]);
    EXPECT_EQ(names.FindComponent("udpclient"), &window[1]);
    EXPECT_EQ(names.FindComponent("Client2"), nullptr);
    // The trailing space counts as part of the name; the look-up does not trim.
    EXPECT_EQ(names.FindComponent("Client1 "), nullptr);
}

TEST_F(ComponentNamespaceTest, FreeingAComponentFreesItsName) {
    ASSERT_EQ(NameFails(&newSocket, "Client192_168_119_141"), std::nullopt);
    int second = 0;
    // The refused component stays registered without a name, so the later call with the same
    // arguments is a second try on it, not a first registration.
    EXPECT_EQ(NameFails(&second, "client192_168_119_141"),
              "A component named client192_168_119_141 already exists");

    names.Remove(&newSocket);
    EXPECT_FALSE(names.Contains(&newSocket));
    EXPECT_EQ(names.FindComponent("Client192_168_119_141"), nullptr);
    EXPECT_EQ(NameFails(&second, "client192_168_119_141"), std::nullopt);
    // The name now leads to its new owner, again without regard to case.
    EXPECT_EQ(names.FindComponent("CLIENT192_168_119_141"), &second);
}

TEST_F(ComponentNamespaceTest, RenamingFreesTheOldName) {
    ASSERT_EQ(NameFails(&newSocket, "ClientA"), std::nullopt);
    ASSERT_EQ(NameFails(&newSocket, "ClientB"), std::nullopt);
    int other = 0;
    // Differs from the first name in case only, so it is accepted only if renaming released
    // "ClientA" for the caseless comparison too.
    EXPECT_EQ(NameFails(&other, "clienta"), std::nullopt);
    EXPECT_EQ(names.FindComponent("ClientB"), &newSocket);
}

}  // namespace
}  // namespace tirv
