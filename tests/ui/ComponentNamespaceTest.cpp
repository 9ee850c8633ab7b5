// The window's component names: identifier rule, uniqueness without regard
// to letter case, the look-up of a client socket, and names freed with their
// sockets.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "net/ClientSocket.h"
#include "ui/ComponentNamespace.h"

namespace tirv {
namespace {

// Checks a name table that records which socket holds which component name, and which names are
// taken by controls that have no socket. The fixture starts with two reserved names and one named
// socket, so the count is 3 before a test adds anything. Tests name a socket through SetName,
// mostly by way of NameFails, which turns a thrown EComponentError into its text, and then read
// the result back with Name, FindComponent and Count. The sockets serve purely as identities here:
// results are compared by address.
class ComponentNamespaceTest : public ::testing::Test {
protected:
    // The window as it stands before any run-time socket: a few of its
    // controls and components, and its design-time client socket.
    ComponentNamespaceTest() {
        names.Reserve("UDPClient");
        names.Reserve("Edit2");
        names.SetName(&client1, "Client1");
    }

    // The error text of naming the socket, or nothing when it succeeds.
    std::optional<std::string> NameFails(TClientSocket* socket, const std::string& name) {
        try {
            names.SetName(socket, name);
            return std::nullopt;
        } catch (const EComponentError& failure) {
            return failure.message();
        }
    }

    TClientSocket client1;
    TClientSocket newSocket;
    // Declared after the sockets, so it is destroyed before them and does not outlive the sockets
    // whose addresses it was given.
    TComponentNamespace names;
};

TEST_F(ComponentNamespaceTest, NamingANewSocket) {
    struct Case {
        std::string name;
        std::optional<std::string> error;
    };
    // A clash is reported with the spelling that was asked for, not the one already held:
    // "client1" against the held "Client1" gives "A component named client1 already exists". The
    // invalid names show that a hyphen, a colon, a leading digit and a byte above ASCII are
    // refused, while a leading underscore is accepted.
    const Case cases[] = {
        {"Client192_168_119_141", std::nullopt},
        {"Client", std::nullopt},
        {"_x9", std::nullopt},
        {"", std::nullopt},
        {"Client1", "A component named Client1 already exists"},
        {"client1", "A component named client1 already exists"},
        {"UDPCLIENT", "A component named UDPCLIENT already exists"},
        {"edit2", "A component named edit2 already exists"},
        {"Client-x", "''Client-x'' is not a valid component name"},
        {"Clientmy-host", "''Clientmy-host'' is not a valid component name"},
        {"Client::1", "''Client::1'' is not a valid component name"},
        {"1Client", "''1Client'' is not a valid component name"},
        {"Client\xC0", "''Client\xC0'' is not a valid component name"},  // not a Latin letter
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case works on a copy, so a name accepted in one case cannot clash in the next and
        // the fixture's count stays the baseline.
        TComponentNamespace fresh = names;
        TClientSocket socket;
        std::optional<std::string> error;
        try {
            fresh.SetName(&socket, c.name);
        } catch (const EComponentError& failure) {
            error = failure.message();
        }
        EXPECT_EQ(error, c.error);
        // A refused socket holds no name; a named one is found by it.
        EXPECT_EQ(fresh.Name(&socket), c.error ? "" : c.name);
        // An empty name is accepted but takes no entry: "Client" raises the count from 3 to 4,
        // while "" and the refused names leave it at 3.
        EXPECT_EQ(fresh.Count(), names.Count() + (c.error || c.name.empty() ? 0 : 1));
        if (!c.error && !c.name.empty()) {
            EXPECT_EQ(fresh.FindComponent(c.name), &socket);
        }
    }
}

TEST_F(ComponentNamespaceTest, AControlsNameIsHeldButNoSocketIsFoundByIt) {
    EXPECT_EQ(names.FindComponent("Edit2"), nullptr);
    EXPECT_EQ(names.FindComponent("UDPClient"), nullptr);
    // Reserving follows the same two rules as naming a socket: no clash in any letter case, and a
    // valid identifier.
    EXPECT_THROW(names.Reserve("EDIT2"), EComponentError);
    EXPECT_THROW(names.Reserve("Edit-2"), EComponentError);
    // Removing a null socket must not release the reserved names, which have no socket either; the
    // next line shows that Edit2 is still taken.
    names.Remove(nullptr);
    EXPECT_EQ(NameFails(&newSocket, "Edit2"), "A component named Edit2 already exists");
}

TEST_F(ComponentNamespaceTest, ReSettingTheSameNameDoesNothing) {
    EXPECT_EQ(NameFails(&client1, "Client1"), std::nullopt);
    EXPECT_EQ(names.Name(&client1), "Client1");
    // Only other components count, so its own name in other letters is fine.
    EXPECT_EQ(NameFails(&client1, "CLIENT1"), std::nullopt);
    EXPECT_EQ(names.Name(&client1), "CLIENT1");
    EXPECT_EQ(names.FindComponent("client1"), &client1);
}

// Two sockets can both be given the empty name, and looking up the empty name finds neither. The
// count stays at the fixture's three names.
TEST_F(ComponentNamespaceTest, EmptyNamesNeverClash) {
    TClientSocket other;
    EXPECT_EQ(NameFails(&newSocket, ""), std::nullopt);
    EXPECT_EQ(NameFails(&other, ""), std::nullopt);
    EXPECT_EQ(names.FindComponent(""), nullptr);
    EXPECT_EQ(names.Count(), 3u);
}

TEST_F(ComponentNamespaceTest, LookUpIgnoresLetterCase) {
    EXPECT_EQ(names.FindComponent("Client1"), &client1);
    EXPECT_EQ(names.FindComponent("CLIENT1"), &client1);
    EXPECT_EQ(names.FindComponent("Client2"), nullptr);
    // The looked-up text is not trimmed, so a trailing space makes it a different name.
    EXPECT_EQ(names.FindComponent("Client1 "), nullptr);
}

TEST_F(ComponentNamespaceTest, FreeingASocketFreesItsName) {
    ASSERT_EQ(NameFails(&newSocket, "Client192_168_119_141"), std::nullopt);
    TClientSocket second;
    // The name is refused while newSocket holds it; the same request succeeds below once that
    // socket has been removed.
    EXPECT_EQ(NameFails(&second, "client192_168_119_141"), "A component named client192_168_119_141 already exists");

    names.Remove(&newSocket);
    EXPECT_EQ(names.Name(&newSocket), "");
    EXPECT_EQ(names.FindComponent("Client192_168_119_141"), nullptr);
    EXPECT_EQ(NameFails(&second, "client192_168_119_141"), std::nullopt);
    EXPECT_EQ(names.FindComponent("CLIENT192_168_119_141"), &second);
}

TEST_F(ComponentNamespaceTest, RenamingFreesTheOldNameAndARefusedOneKeepsIt) {
    ASSERT_EQ(NameFails(&newSocket, "ClientA"), std::nullopt);
    ASSERT_EQ(NameFails(&newSocket, "ClientB"), std::nullopt);
    TClientSocket other;
    // ClientA was given up when newSocket became ClientB, so another socket can take it, in other
    // letters too.
    EXPECT_EQ(NameFails(&other, "clienta"), std::nullopt);
    EXPECT_EQ(names.FindComponent("ClientB"), &newSocket);
    EXPECT_EQ(NameFails(&newSocket, "Client-C"), "''Client-C'' is not a valid component name");
    EXPECT_EQ(NameFails(&newSocket, "Client1"), "A component named Client1 already exists");
    // Both refusals above, one for an invalid name and one for a clash, leave the earlier name in
    // place.
    EXPECT_EQ(names.Name(&newSocket), "ClientB");
}

}  // namespace
}  // namespace tirv
