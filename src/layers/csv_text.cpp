// Splitting comma-separated text into fields by the engine's own rules.
#include "layers/csv_text.h"

#include <vector>

#include "core/sjis_text.h"

namespace vx {

namespace {

bool IsBlank(uint8_t c) {
    return c == ' ' || c == '\t';
}

bool IsLineEnd(uint8_t c) {
    return c == '\r' || c == '\n';
}

// The scan state of one pass over the text.
struct CsvScan {
    std::span<const uint8_t> text;
    const std::function<void(std::string_view)>& field;
    std::size_t start = 0;       // where the current field's text begins
    bool double_quote = false;   // toggled by '"'; cleared at each separator and line end
    bool apostrophe = false;     // toggled by '\''; kept across lines
    bool content = false;        // a character other than a blank, quote or line end was seen
    bool separator_seen = false; // a comma separated fields on this line
    bool line_empty = true;      // nothing but blanks and quotes on this line so far

    void Emit(std::size_t from, std::size_t to) const {
        field(std::string_view(reinterpret_cast<const char*>(text.data()) + from, to - from));
    }

    // A comma outside quotes at `i`: the field before it ends.
    std::size_t Separator(std::size_t i) {
        Emit(start, i);
        start = i + 1;
        separator_seen = true;
        content = false;
        double_quote = false;
        line_empty = false;
        return i + 1;
    }

    // A carriage return or line feed at `i`: the line's last field, or its one empty field.
    std::size_t LineEnd(std::size_t i) {
        if (separator_seen) {
            Emit(start, i);
        }
        if (line_empty) {
            Emit(i, i);
        }
        const bool pair = text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n';
        const std::size_t next = i + (pair ? 2 : 1);
        start = next;
        double_quote = false;
        content = false;
        separator_seen = false;
        line_empty = true;
        return next;
    }

    void Run() {
        std::size_t i = 0;
        while (i < text.size()) {
            const uint8_t c = text[i];
            if (c == ',' && !double_quote && !apostrophe) {
                i = Separator(i);
            } else if (IsLineEnd(c)) {
                i = LineEnd(i);
            } else if (c == '"') {
                double_quote = !double_quote;
                ++i;
            } else if (c == '\'') {
                apostrophe = !apostrophe;
                ++i;
            } else if (IsBlank(c) && !content) {
                ++i;
                start = i; // leading blanks go, and with them any quote before them
            } else {
                const bool pair = IsSjisLeadByte(c) && i + 1 < text.size();
                i += pair ? 2 : 1;
                content = true;
                line_empty = false;
            }
        }
    }
};

} // namespace

void ScanCsvFields(std::span<const uint8_t> text,
                   const std::function<void(std::string_view field)>& field) {
    CsvScan scan{text, field};
    scan.Run();
}

void ScanCsvFileFields(std::span<const uint8_t> file,
                       const std::function<void(std::string_view field)>& field) {
    std::vector<uint8_t> buffer;
    buffer.reserve(file.size() + 2);
    buffer.assign(file.begin(), file.end());
    buffer.push_back('\r');
    buffer.push_back('\n');
    ScanCsvFields(buffer, field);
}

int64_t CountCsvFields(std::span<const uint8_t> file) {
    int64_t count = 1;
    ScanCsvFields(file, [&count](std::string_view) { ++count; });
    return count;
}

std::string_view CsvFieldText(std::string_view field) {
    std::size_t end = 0;
    while (end < field.size()) {
        const bool pair =
            IsSjisLeadByte(static_cast<unsigned char>(field[end])) && end + 1 < field.size();
        const std::size_t step = pair ? 2 : 1;
        if (end + step > kMaxTextBytes) {
            break;
        }
        end += step;
    }
    return field.substr(0, end);
}

} // namespace vx
