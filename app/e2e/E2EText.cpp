/*
 * Turns values into text for check details and compares names as a reader sees them. list() works
 * on the raw bytes, while the other functions convert to QString first, because grapheme
 * boundaries and composed forms are defined on Unicode text. No state is kept between calls.
 */
#include "e2e/E2EText.h"
#include "design/QtText.h"

#include <QString>
#include <QTextBoundaryFinder>

#include <cstdint>
#include <cstdio>

namespace kestrova::app::E2EText {

std::string list(const std::vector<std::string>& items) {
    std::string out = "[";
    for (size_t n = 0; n < items.size(); ++n) {
        if (n > 0)
            out += ", ";
        out += '"';
        for (char c : items[n]) {
            // Where char is signed, bytes of 0x80 and above are negative and would pass the test
            // below 0x20; unsigned, UTF-8 text such as "é" is copied unchanged.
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

qsizetype characterCount(std::string_view text) {
    QString string = qt::text(text);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, string);
    qsizetype count = 0;
    // The finder starts at 0, so each step ends one cluster; empty text gives 0.
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

std::string lastCharacters(std::string_view text, qsizetype count) {
    QString string = qt::text(text);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, string);
    finder.toEnd();
    qsizetype start = string.size();
    for (qsizetype n = 0; n < count; ++n) {
        // Boundaries are UTF-16 offsets, as mid() expects. For "abc" and 2, start goes from 3 to 2
        // to 1, giving "bc"; a count of zero leaves it at the end, giving empty text.
        qsizetype previous = finder.toPreviousBoundary();
        if (previous == -1)
            break;
        start = previous;
    }
    return string.mid(start).toStdString();
}

bool startsWithCanonically(std::string_view text, std::string_view prefix) {
    // Composing both sides also means that "e" is no prefix of a decomposed "é".
    return qt::text(text)
        .normalized(QString::NormalizationForm_C)
        .startsWith(qt::text(prefix).normalized(QString::NormalizationForm_C));
}

} // namespace kestrova::app::E2EText
