#pragma once
// The window's component names: every control and component of the window
// (Edit2, UDPClient, Client1, the run-time client sockets ...) holds its name
// here, and names follow the window's naming rules. The one look-up the
// window makes is of a client socket by its name.

#include <cstddef>
#include <map>
#include <string>

#include "protocol/Failure.h"

namespace tirv {

class TClientSocket;

// A name that breaks the rules: "''<name>'' is not a valid component name"
// or "A component named <name> already exists".
class EComponentError : public Failure {
public:
    using Failure::Failure;
};

class TComponentNamespace {
public:
    // Empty, or a Latin letter or "_" followed by Latin letters, digits, "_".
    static bool IsValidName(const std::string& name);

    // The name of a control or of a component that is no client socket: held
    // for good, so no client socket takes it. Throws as SetName() does.
    void Reserve(const std::string& name);

    // Names a client socket, freeing its old name. Throws EComponentError when
    // the name is neither empty nor a valid identifier, or when another
    // component holds it in any letter case; the socket keeps no name then.
    // Its own name again (in any letter case) is taken as given.
    void SetName(TClientSocket* socket, const std::string& name);

    // The socket is freed: its name is free again.
    void Remove(const TClientSocket* socket);

    // The socket's name; empty for one without.
    std::string Name(const TClientSocket* socket) const;

    // The client socket of that name, in any letter case; none for an empty
    // name or the name of a control.
    TClientSocket* FindComponent(const std::string& name) const;

    // The names held.
    std::size_t Count() const { return components_.size(); }

private:
    struct FoldedLess {
        bool operator()(const std::string& a, const std::string& b) const;
    };
    // Each name held, as it was given, and its client socket (none for a
    // control's or another component's name).
    std::map<std::string, TClientSocket*, FoldedLess> components_;
};

}  // namespace tirv
