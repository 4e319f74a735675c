// Splitting comma-separated text into fields by the engine's own rules.
//
// The rules differ from common readers: quotes stay part of a field and only stop commas from
// separating, blanks before a field's first character are dropped (taking any quote before
// them along), a line without a comma gives no field at all unless it holds nothing but
// blanks and quotes (then one empty field), and an apostrophe works like a quote that does
// not end with the line. The two bytes of a double-byte character are never taken for one of
// the special characters.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace vx {

// Calls `field` with each field of `text` in order. The views point into `text`.
void ScanCsvFields(std::span<const uint8_t> text,
                   const std::function<void(std::string_view field)>& field);

// The fields a read stores: those of the file with a carriage return and a line feed
// appended, so a file that ends with a line end gives a final empty field.
void ScanCsvFileFields(std::span<const uint8_t> file,
                       const std::function<void(std::string_view field)>& field);

// The count a script sizes its variable by: 1 for an empty file, else 1 plus the fields of
// the file as it is (no line end appended). It equals the number of fields a read gives,
// except that a last line with content, no comma and no line end counts one more.
int64_t CountCsvFields(std::span<const uint8_t> file);

// The field as a script text: at most 4095 bytes, never ending inside a double-byte
// character.
std::string_view CsvFieldText(std::string_view field);

} // namespace vx
