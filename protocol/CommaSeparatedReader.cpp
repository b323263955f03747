/*
 * Parses comma-separated text in one pass, switching between comment, quoted and plain states and
 * tracking whether a line has started. Characters build up in field. endField trims the field, or
 * keeps it as is when it was quoted, and appends it to line. endLine keeps only lines that had
 * content.
 */
#include "protocol/CommaSeparatedReader.h"

namespace tarnwick {
namespace {

bool isLineBreak(char c)
{
    return c == '\n' || c == '\r' || c == '\v' || c == '\f';
}
bool isTrimmed(char c)
{
    return c == ' ' || c == '\t' || isLineBreak(c);
}

std::string trimmed(const std::string& field)
{
    size_t begin = 0, end = field.size();
    while (begin < end && isTrimmed(field[begin]))
        ++begin;
    while (end > begin && isTrimmed(field[end - 1]))
        --end;
    return field.substr(begin, end - begin);
}

}  // namespace

std::optional<std::vector<CommaSeparatedReader::Line>> CommaSeparatedReader::read(std::string_view text, std::string* error)
{
    std::vector<Line> lines;
    Line line;
    std::string field;
    // Quoted text keeps its blanks, so trimming applies to what lies outside
    // the quotes only: remember where the quoted part sits in the field.
    bool quoted = false;
    bool fieldWasQuoted = false;
    // True until a line's first character that is not a line break. It decides whether '#' opens a
    // comment and whether a break ends a real line.
    bool atLineStart = true;
    bool inComment = false;

    auto endField = [&] {
        line.push_back(fieldWasQuoted ? field : trimmed(field));
        field.clear();
        fieldWasQuoted = false;
    };
    auto endLine = [&] {
        // Blank lines and back-to-back breaks, such as CR LF, add nothing: a line is kept only
        // once some character has cleared atLineStart.
        if (!atLineStart) {
            endField();
            lines.push_back(std::move(line));
            line.clear();
        }
        atLineStart = true;
    };

    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inComment) {
            if (isLineBreak(c))
                inComment = false;
            continue;
        }
        if (quoted) {
            if (c == '\\') {
                // A backslash at the very end inside quotes stops the loop; the still-open quote
                // is reported after it.
                if (++i == text.size())
                    break;
                field += text[i];
            } else if (c == '"') {
                if (i + 1 < text.size() && text[i + 1] == '"') {
                    field += '"';
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                field += c;
            }
            continue;
        }
        // Only '#' as a line's very first character opens a comment; with blanks in front of it,
        // it is plain text.
        if (atLineStart && c == '#') {
            inComment = true;
            continue;
        }
        if (isLineBreak(c)) {
            endLine();
            continue;
        }
        atLineStart = false;
        if (c == ',') {
            endField();
        } else if (c == '\\') {
            if (i + 1 == text.size()) {
                if (error)
                    *error = "a backslash ends the text";
                return std::nullopt;
            }
            field += text[++i];
        } else if (c == '"' && trimmed(field).empty()) {
            field.clear();
            quoted = true;
            fieldWasQuoted = true;
        } else if (!(fieldWasQuoted && (c == ' ' || c == '\t'))) {
            field += c;
        }
    }
    if (quoted) {
        if (error)
            *error = "a quoted field is not closed";
        return std::nullopt;
    }
    endLine();
    return lines;
}

}  // namespace tarnwick
