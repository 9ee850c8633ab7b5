#pragma once
// The window's registry of component names: every control and component of
// the window (Client1, UDPClient, the run-time client sockets ...) is known
// here by its name, and names follow the window's naming rules.

#include <cstddef>
#include <string>
#include <vector>

#include "protocol/Failure.h"

namespace tirv {

// A name that breaks the rules: "''<name>'' is not a valid component name"
// or "A component named <name> already exists".
class EComponentError : public Failure {
public:
    using Failure::Failure;
};

class TComponentNamespace {
public:
    // Any object of the window; the namespace never looks behind it. Look-ups
    // give back the pointer as it was added, to be cast back to its type.
    using Component = void*;

    // Registers a component with an empty name; adding it again does nothing.
    void Add(Component component);

    // Removes a component (when it is freed), so its name is free again.
    void Remove(Component component);

    bool Contains(Component component) const;
    std::size_t Count() const { return entries_.size(); }

    // Empty, or a Latin letter or "_" followed by Latin letters, digits, "_".
    static bool IsValidName(const std::string& name);

    // Throws EComponentError when the name is neither empty nor a valid
    // identifier, or when another component has it in any letter case.
    // The component's own name (same letter case) does nothing; a component
    // not added yet is added first.
    void SetName(Component component, const std::string& name);

    // The component's name; empty for one not added.
    std::string Name(Component component) const;

    // Compares without regard to letter case; nothing for an empty name.
    Component FindComponent(const std::string& name) const;

private:
    struct Entry {
        Component component;
        std::string name;
    };

    std::vector<Entry>::iterator Find(Component component);
    std::vector<Entry>::const_iterator Find(Component component) const;

    std::vector<Entry> entries_;  // in the order the components were added
};

}  // namespace tirv
