#include "e2e/E2EText.h"

#include <QString>
#include <QTextBoundaryFinder>

#include <cstdint>
#include <cstdio>

namespace kestrova::app::E2EText {
namespace {

QString fromUtf8(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Length of the valid UTF-8 sequence at `i`, or 0 when the bytes there start no valid sequence.
size_t sequenceLength(std::string_view text, size_t i) {
    auto byte = [&](size_t at) { return static_cast<unsigned char>(text[at]); };
    unsigned char lead = byte(i);
    if (lead < 0x80)
        return 1;
    size_t length;
    unsigned char low = 0x80, high = 0xBF; // the range allowed for the second byte
    if (lead >= 0xC2 && lead <= 0xDF)
        length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0; // no overlong forms
        if (lead == 0xED)
            high = 0x9F; // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        if (lead == 0xF4)
            high = 0x8F; // nothing above U+10FFFF
    } else
        return 0;
    if (i + length > text.size())
        return 0;
    if (byte(i + 1) < low || byte(i + 1) > high)
        return 0;
    for (size_t k = 2; k < length; ++k)
        if (byte(i + k) < 0x80 || byte(i + k) > 0xBF)
            return 0;
    return length;
}

} // namespace

std::string list(const std::vector<std::string>& items) {
    std::string out = "[";
    for (size_t n = 0; n < items.size(); ++n) {
        if (n > 0)
            out += ", ";
        out += '"';
        for (char c : items[n]) {
            auto code = static_cast<unsigned char>(c);
            switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '"':
                out += "\\\"";
                break;
            case '\'':
                out += "\\'";
                break;
            case '\0':
                out += "\\0";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                if (code < 0x20 || code == 0x7F) {
                    char escaped[8];
                    std::snprintf(escaped, sizeof escaped, "\\u{%02x}", code);
                    out += escaped;
                } else
                    out += c;
            }
        }
        out += '"';
    }
    out += ']';
    return out;
}

std::string validUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        size_t length = sequenceLength(text, i);
        if (length > 0) {
            out.append(text.substr(i, length));
            i += length;
            continue;
        }
        out += "\xEF\xBF\xBD";
        // Skip the lead byte and the continuation bytes that a well-formed prefix of it would
        // have used, so one broken sequence costs one replacement character.
        ++i;
        while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80 &&
               sequenceLength(text, i) == 0)
            ++i;
    }
    return out;
}

qsizetype characterCount(std::string_view text) {
    QString string = fromUtf8(text);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, string);
    qsizetype count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

std::string lastCharacters(std::string_view text, qsizetype count) {
    QString string = fromUtf8(text);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, string);
    finder.toEnd();
    qsizetype start = string.size();
    for (qsizetype n = 0; n < count; ++n) {
        qsizetype previous = finder.toPreviousBoundary();
        if (previous == -1)
            break;
        start = previous;
    }
    return string.mid(start).toStdString();
}

bool startsWithCanonically(std::string_view text, std::string_view prefix) {
    return fromUtf8(text)
        .normalized(QString::NormalizationForm_C)
        .startsWith(fromUtf8(prefix).normalized(QString::NormalizationForm_C));
}

} // namespace kestrova::app::E2EText
