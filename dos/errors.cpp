#include "dos/errors.h"

namespace dos {

namespace {

// Classes, actions and loci as function 59h numbers them.
namespace error_class {
constexpr std::uint8_t OUT_OF_RESOURCE = 1;
constexpr std::uint8_t TEMPORARY = 2;
constexpr std::uint8_t AUTHORIZATION = 3;
constexpr std::uint8_t APPLICATION = 7;
constexpr std::uint8_t NOT_FOUND = 8;
constexpr std::uint8_t BAD_FORMAT = 9;
constexpr std::uint8_t MEDIA = 11;
constexpr std::uint8_t UNKNOWN = 13;
} // namespace error_class
namespace action {
constexpr std::uint8_t RETRY = 1;
constexpr std::uint8_t USER = 3;
constexpr std::uint8_t ABORT = 4;
constexpr std::uint8_t IMMEDIATE_ABORT = 5;
constexpr std::uint8_t RETRY_AFTER_USER = 7;
} // namespace action
namespace locus {
constexpr std::uint8_t UNKNOWN = 1;
constexpr std::uint8_t BLOCK_DEVICE = 2;
constexpr std::uint8_t MEMORY = 5;
} // namespace locus

} // namespace

ExtendedError extended_error_for(std::uint16_t code) {
    switch (code) {
    case error::NONE:
        return ExtendedError{};
    case error::FILE_NOT_FOUND:
    case error::PATH_NOT_FOUND:
    case error::INVALID_DRIVE:
        return {code, error_class::NOT_FOUND, action::USER, locus::BLOCK_DEVICE};
    case error::TOO_MANY_OPEN_FILES:
        return {code, error_class::OUT_OF_RESOURCE, action::ABORT, locus::UNKNOWN};
    case error::ACCESS_DENIED:
        return {code, error_class::AUTHORIZATION, action::USER, locus::BLOCK_DEVICE};
    case error::ARENA_TRASHED:
        return {code, error_class::APPLICATION, action::IMMEDIATE_ABORT, locus::MEMORY};
    case error::INSUFFICIENT_MEMORY:
        return {code, error_class::OUT_OF_RESOURCE, action::ABORT, locus::MEMORY};
    case error::INVALID_BLOCK:
        return {code, error_class::APPLICATION, action::ABORT, locus::MEMORY};
    case error::BAD_FORMAT:
    case error::INVALID_DATA:
        return {code, error_class::BAD_FORMAT, action::USER, locus::UNKNOWN};
    case error::FAIL_ON_INT24:
        return {code, error_class::UNKNOWN, action::ABORT, locus::BLOCK_DEVICE};
    default:
        if (code >= error::FIRST_CRITICAL && code <= error::FIRST_CRITICAL + 12) {
            const bool not_ready = code == error::FIRST_CRITICAL + critical::DRIVE_NOT_READY;
            return {code, not_ready ? error_class::TEMPORARY : error_class::MEDIA,
                    not_ready ? action::RETRY_AFTER_USER : action::RETRY, locus::BLOCK_DEVICE};
        }
        return {code, error_class::APPLICATION, action::ABORT, locus::UNKNOWN};
    }
}

} // namespace dos
