// Fuzzes the comma-separated text reader: every field lies inside the text, and the count
// agrees with the fields the read gives.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

#include "layers/csv_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::span<const uint8_t> text(data, size);
    int64_t read = 0;
    vx::ScanCsvFileFields(text, [&](std::string_view field) {
        if (vx::CsvFieldText(field).size() > 4095) {
            std::abort();
        }
        ++read;
    });
    int64_t plain = 0;
    const auto* begin = reinterpret_cast<const char*>(data);
    vx::ScanCsvFields(text, [&](std::string_view field) {
        if (size == 0 || field.data() < begin || field.data() + field.size() > begin + size) {
            std::abort();
        }
        ++plain;
    });
    const int64_t count = vx::CountCsvFields(text);
    if (count != plain + 1) {
        std::abort();
    }
    // The appended line end adds at most one field to those of the text as it is.
    if (read < plain || read > plain + 1) {
        std::abort();
    }
    return 0;
}
