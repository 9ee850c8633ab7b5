#include "fleet/HeldRows.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <functional>
#include <span>

#include "fleet/Fields.h"

namespace tirv::fleet {



namespace {

// Small, so that blocks fit into what the engine's reads left free.
constexpr std::size_t kBlockSize = 4096;
// A row's first byte is its status, the second these flags.
constexpr std::uint8_t kHasSettings = 1;
constexpr std::uint8_t kNumeric = 2;  // ports and addresses as numbers, the MAC as its bytes
// The engine's verdict on a write job's row; a read's row has none of it.
constexpr std::uint8_t kWritten = 4;
constexpr std::uint8_t kCommands = 8;  // a count, then each command's bytes
constexpr std::uint8_t kBefore = 16;   // the seven settings before, as texts
// A length below this takes one byte; others this byte and four more.
constexpr std::uint8_t kLongLength = 0xFF;

void PutNumber(std::string& out, std::uint32_t value, std::size_t bytes) {
    for (std::size_t i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

void PutText(std::string& out, std::string_view text) {
    if (text.size() < kLongLength) {
        out.push_back(static_cast<char>(text.size()));
    } else {
        out.push_back(static_cast<char>(kLongLength));
        PutNumber(out, static_cast<std::uint32_t>(text.size()), 4);
    }
    out += text;
}

// Reads what Put*() wrote, from the start of a row's bytes on.
struct Reader {
    const char* at;

    std::uint32_t Number(std::size_t bytes) {
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < bytes; ++i) value |= std::uint32_t(static_cast<unsigned char>(at[i])) << (8 * i);
        at += bytes;
        return value;
    }
    std::string_view Text() {
        std::size_t size = Number(1);
        if (size == kLongLength) size = Number(4);
        const std::string_view text(at, size);
        at += size;
        return text;
    }
};

// The settings whose sharing is flagged, in the order of their marks.
constexpr std::array<Field, 2> kMarked = {Field::MAC, Field::IPAddress};

std::size_t NumberBytes(Setting::Kind kind) { return kind == Setting::Port ? 2 : 4; }

// The number a port or address setting reads as, when its text is exactly
// that number's (as every settings reply decodes); none otherwise.
std::optional<std::uint32_t> AsNumber(Field field, const std::string& text) {
    if (SettingOf(field).kind == Setting::Port) {
        const auto port = CheckPort(text);
        if (port.value && std::to_string(*port.value) == text) return *port.value;
    } else {
        const auto address = CheckAddress(text);
        if (address.value && FormatAddress(*address.value) == text) return *address.value;
    }
    return std::nullopt;
}

}  // namespace

struct HeldRows::View {
    Status status = Status::Ok;
    std::string_view host;
    bool settings = false;
    bool numeric = false;
    std::array<std::uint32_t, 7> numbers{};  // numeric: the ports and addresses
    std::array<std::string_view, 7> texts;   // the MAC, and every setting of a row not numeric
    std::string_view detail;
    bool written = false;
    std::vector<std::string_view> commands;
    std::optional<std::array<std::string_view, 7>> before;

    std::string Value(Field field) const {
        const auto i = static_cast<std::size_t>(field);
        if (!numeric || SettingOf(field).kind == Setting::Text) return std::string(texts[i]);
        return SettingOf(field).kind == Setting::Port ? std::to_string(numbers[i]) : FormatAddress(numbers[i]);
    }
};

void HeldRows::Add(const Row& row) {
    std::string& out = scratch_;
    out.clear();
    std::array<std::optional<std::uint32_t>, 7> numbers;
    bool numeric = row.settings.has_value();
    if (row.settings) {
        for (const Field field : kFields) {
            if (SettingOf(field).kind == Setting::Text) continue;
            numbers[static_cast<std::size_t>(field)] = AsNumber(field, Value(*row.settings, field));
            numeric = numeric && numbers[static_cast<std::size_t>(field)].has_value();
        }
    }
    out.push_back(static_cast<char>(row.status));
    out.push_back(static_cast<char>((row.settings ? kHasSettings : 0) | (numeric ? kNumeric : 0) |
                                    (row.written ? kWritten : 0) | (row.commands.empty() ? 0 : kCommands) |
                                    (row.before ? kBefore : 0)));
    PutText(out, row.host);
    if (row.settings) {
        for (const Field field : kFields) {
            const Setting::Kind kind = SettingOf(field).kind;
            if (numeric && kind != Setting::Text) {
                PutNumber(out, *numbers[static_cast<std::size_t>(field)], NumberBytes(kind));
            } else {
                PutText(out, Value(*row.settings, field));
            }
        }
    }
    PutText(out, row.detail);
    if (!row.commands.empty()) {
        PutNumber(out, static_cast<std::uint32_t>(row.commands.size()), 4);
        for (const std::string& command : row.commands) PutText(out, command);
    }
    if (row.before) {
        for (const Field field : kFields) PutText(out, Value(*row.before, field));
    }

    if (blocks_.empty() || blockSize_ - used_ < out.size()) {
        blockSize_ = std::max(kBlockSize, out.size());
        blocks_.emplace_back(new char[blockSize_]);
        used_ = 0;
    }
    std::memcpy(blocks_.back().get() + used_, out.data(), out.size());
    at_.push_back(std::uint64_t(blocks_.size() - 1) << 32 | used_);
    used_ += out.size();
}

HeldRows::View HeldRows::Decode(std::size_t i) const {
    Reader in{blocks_[at_[i] >> 32].get() + (at_[i] & 0xFFFFFFFFu)};
    View view;
    view.status = static_cast<Status>(in.Number(1));
    const std::uint32_t flags = in.Number(1);
    view.settings = (flags & kHasSettings) != 0;
    view.numeric = (flags & kNumeric) != 0;
    view.host = in.Text();
    if (view.settings) {
        for (const Field field : kFields) {
            const auto f = static_cast<std::size_t>(field);
            const Setting::Kind kind = SettingOf(field).kind;
            if (view.numeric && kind != Setting::Text) {
                view.numbers[f] = in.Number(NumberBytes(kind));
            } else {
                view.texts[f] = in.Text();
            }
        }
    }
    view.detail = in.Text();
    view.written = (flags & kWritten) != 0;
    if ((flags & kCommands) != 0) {
        for (std::uint32_t n = in.Number(4); n > 0; --n) view.commands.push_back(in.Text());
    }
    if ((flags & kBefore) != 0) {
        auto& before = view.before.emplace();
        for (auto& text : before) text = in.Text();
    }
    return view;
}

std::string_view HeldRows::Host(std::size_t i) const { return Decode(i).host; }

Row HeldRows::At(std::size_t i) const {
    const View view = Decode(i);
    Row row{std::string(view.host), std::nullopt, view.status, std::string(view.detail)};
    if (view.settings) {
        row.settings.emplace();
        for (const Field field : kFields) tirv::Value(*row.settings, field) = view.Value(field);
    }
    row.written = view.written;
    row.commands.assign(view.commands.begin(), view.commands.end());
    if (view.before) {
        row.before.emplace();
        for (const Field field : kFields) {
            tirv::Value(*row.before, field) = std::string((*view.before)[static_cast<std::size_t>(field)]);
        }
    }
    if (groupOf_.empty()) return row;
    const auto hostOf = [this](std::size_t j) { return Host(j); };
    for (std::size_t m = 0; m < kMarked.size(); ++m) {
        if (groupOf_[i][m] == 0) continue;
        const auto [start, size] = groups_[groupOf_[i][m] - 1];
        MarkSame(row.detail, kMarked[m], std::span(holders_).subspan(start, size), i, hostOf);
    }
    return row;
}

void HeldRows::FlagShared(const std::function<void(std::size_t)>& flagged) {
    for (std::size_t m = 0; m < kMarked.size(); ++m) {
        const auto f = static_cast<std::size_t>(kMarked[m]);
        // An address stands for its number, whether held as one or as a text
        // that is that number's; any other text (a MAC) for its hash with
        // the top bit set, so the two never meet.
        struct Key {
            std::uint64_t key;
            std::uint32_t row;
            bool text;
        };
        std::vector<Key> keys;
        keys.reserve(Size());
        for (std::size_t i = 0; i < Size(); ++i) {
            const View view = Decode(i);
            if (!view.settings) continue;
            std::optional<std::uint32_t> number;
            if (SettingOf(kMarked[m]).kind != Setting::Text) {
                number = view.numeric ? view.numbers[f] : AsNumber(kMarked[m], std::string(view.texts[f]));
            }
            const std::uint64_t key =
                number ? *number : std::hash<std::string_view>{}(view.texts[f]) | (std::uint64_t(1) << 63);
            keys.push_back(Key{key, static_cast<std::uint32_t>(i), !number});
        }
        const auto textOf = [&](const Key& k) { return Decode(k.row).texts[f]; };
        const auto same = [&](const Key& a, const Key& b) {
            return a.key == b.key && (!a.text || textOf(a) == textOf(b));
        };
        std::sort(keys.begin(), keys.end(), [&](const Key& a, const Key& b) {
            if (a.key != b.key) return a.key < b.key;
            if (a.text) {
                if (const int order = textOf(a).compare(textOf(b)); order != 0) return order < 0;
            }
            return a.row < b.row;
        });
        for (std::size_t k = 0; k < keys.size();) {
            std::size_t end = k + 1;
            while (end < keys.size() && same(keys[k], keys[end])) ++end;
            if (end - k > 1) {
                if (groupOf_.empty()) groupOf_.resize(Size());
                groups_.emplace_back(static_cast<std::uint32_t>(holders_.size()), static_cast<std::uint32_t>(end - k));
                for (std::size_t h = k; h < end; ++h) {
                    holders_.push_back(keys[h].row);
                    groupOf_[keys[h].row][m] = static_cast<std::uint32_t>(groups_.size());
                }
            }
            k = end;
        }
    }
    for (std::size_t i = 0; i < groupOf_.size(); ++i) {
        if (groupOf_[i][0] != 0 || groupOf_[i][1] != 0) flagged(i);
    }
}

}  // namespace tirv::fleet
