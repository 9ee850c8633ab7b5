/*
 * Keeps a list of component and name pairs in which no two non-empty names differ by letter case
 * alone. Look-ups scan the list, by pointer through Find or by name through FindComponent. SetName
 * ties them together: it adds the component if needed, checks the name's form, then its holder,
 * and stores the name only when both checks pass.
 */
#include "ui/ComponentNamespace.h"

#include <algorithm>

namespace tirv {

namespace {

bool IsLatinLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Folds A to Z only, whatever the locale; IsValidName lets no other letters into a stored name.
char FoldCase(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameText(const std::string& a, const std::string& b) {
    // Giving both ends makes lengths count, so "Client1" does not match "Client10".
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](char x, char y) { return FoldCase(x) == FoldCase(y); });
}

}  // namespace

bool TComponentNamespace::IsValidName(const std::string& name) {
    // Tested first because front() below needs at least one character.
    if (name.empty()) return true;
    if (!IsLatinLetter(name.front()) && name.front() != '_') return false;
    return std::all_of(name.begin() + 1, name.end(),
                       [](char c) { return IsLatinLetter(c) || (c >= '0' && c <= '9') || c == '_'; });
}

std::vector<TComponentNamespace::Entry>::iterator TComponentNamespace::Find(Component component) {
    return std::find_if(entries_.begin(), entries_.end(),
                        [component](const Entry& entry) { return entry.component == component; });
}

std::vector<TComponentNamespace::Entry>::const_iterator TComponentNamespace::Find(Component component) const {
    return std::find_if(entries_.begin(), entries_.end(),
                        [component](const Entry& entry) { return entry.component == component; });
}

void TComponentNamespace::Add(Component component) {
    if (Find(component) == entries_.end()) entries_.push_back({component, {}});
}

void TComponentNamespace::Remove(Component component) {
    const auto found = Find(component);
    if (found != entries_.end()) entries_.erase(found);
}

bool TComponentNamespace::Contains(Component component) const { return Find(component) != entries_.end(); }

void TComponentNamespace::SetName(Component component, const std::string& name) {
    Add(component);
    // Looked up only after Add, whose push_back may move the entries; it is certain to be found.
    // If a check below throws, the component stays registered under its previous name.
    auto entry = Find(component);
    if (entry->name == name) return;
    if (!IsValidName(name)) throw EComponentError("''" + name + "'' is not a valid component name");
    // Only other components count: a change of letter case of one's own name is allowed.
    const Component holder = FindComponent(name);
    if (holder != nullptr && holder != component) throw EComponentError("A component named " + name + " already exists");
    entry->name = name;
}

std::string TComponentNamespace::Name(Component component) const {
    const auto found = Find(component);
    return found == entries_.end() ? std::string() : found->name;
}

TComponentNamespace::Component TComponentNamespace::FindComponent(const std::string& name) const {
    // Several components may have empty names, so a scan would return an arbitrary one. This also
    // lets SetName clear a name without a clash.
    if (name.empty()) return nullptr;
    const auto found = std::find_if(entries_.begin(), entries_.end(),
                                    [&name](const Entry& entry) { return SameText(entry.name, name); });
    return found == entries_.end() ? nullptr : found->component;
}

}  // namespace tirv
