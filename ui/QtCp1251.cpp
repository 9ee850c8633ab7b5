#include "ui/QtCp1251.h"

#include <array>

#include "protocol/Cp1251.h"

namespace tirv {
namespace {

constexpr const auto& kUpperHalf = kCp1251UpperHalf;

// The byte for a character of the upper half, 0 for one the code page lacks.
// Every such character lies below U+2200, so a small direct table suffices.
constexpr char32_t kReverseLimit = 0x2200;

struct ReverseTable {
    std::array<unsigned char, kReverseLimit> bytes{};
    constexpr ReverseTable() {
        for (unsigned i = 0; i < kUpperHalf.size(); ++i) bytes[kUpperHalf[i]] = static_cast<unsigned char>(0x80 + i);
    }
};

constexpr ReverseTable kReverse;

}  // namespace

QString FromCp1251(std::string_view bytes) {
    QString text(static_cast<qsizetype>(bytes.size()), Qt::Uninitialized);
    QChar* out = text.data();
    for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        *out++ = QChar(b < 0x80 ? char16_t(b) : kUpperHalf[b - 0x80]);
    }
    return text;
}

std::string ToCp1251(QStringView text) {
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(text.size()));
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < 0x80) {
            bytes.push_back(static_cast<char>(c));
            continue;
        }
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) ++i;
        const unsigned char b = c < kReverseLimit ? kReverse.bytes[c] : 0;
        bytes.push_back(b ? static_cast<char>(b) : '?');
    }
    return bytes;
}

}  // namespace tirv
