#include "ui/ComponentNamespace.h"

#include <algorithm>

namespace tirv {

namespace {

bool IsLatinLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Folds A to Z only, whatever the locale; IsValidName lets no other letters into a stored name.
char FoldCase(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool TComponentNamespace::FoldedLess::operator()(const std::string& a, const std::string& b) const {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [](char x, char y) { return FoldCase(x) < FoldCase(y); });
}

bool TComponentNamespace::IsValidName(const std::string& name) {
    // Tested first because front() below needs at least one character.
    if (name.empty()) return true;
    if (!IsLatinLetter(name.front()) && name.front() != '_') return false;
    return std::all_of(name.begin() + 1, name.end(),
                       [](char c) { return IsLatinLetter(c) || (c >= '0' && c <= '9') || c == '_'; });
}

void TComponentNamespace::Reserve(const std::string& name) {
    if (!IsValidName(name)) throw EComponentError("''" + name + "'' is not a valid component name");
    if (name.empty()) return;
    if (components_.contains(name)) throw EComponentError("A component named " + name + " already exists");
    components_.emplace(name, nullptr);
}

void TComponentNamespace::SetName(TClientSocket* socket, const std::string& name) {
    if (Name(socket) == name) return;
    if (!IsValidName(name)) throw EComponentError("''" + name + "'' is not a valid component name");
    // Only other components count: a change of letter case of one's own name is allowed.
    const auto holder = components_.find(name);
    if (!name.empty() && holder != components_.end() && holder->second != socket) {
        throw EComponentError("A component named " + name + " already exists");
    }
    Remove(socket);
    if (!name.empty()) components_.emplace(name, socket);
}

void TComponentNamespace::Remove(const TClientSocket* socket) {
    if (socket == nullptr) return;  // the controls' names are held for good
    std::erase_if(components_, [socket](const auto& component) { return component.second == socket; });
}

std::string TComponentNamespace::Name(const TClientSocket* socket) const {
    if (socket == nullptr) return {};
    const auto found = std::find_if(components_.begin(), components_.end(),
                                    [socket](const auto& component) { return component.second == socket; });
    return found == components_.end() ? std::string() : found->first;
}

TClientSocket* TComponentNamespace::FindComponent(const std::string& name) const {
    const auto found = components_.find(name);
    return found == components_.end() ? nullptr : found->second;
}

}  // namespace tirv
