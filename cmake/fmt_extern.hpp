// Formatting code compiled once, in the fmt library, instead of in every file.
//
// spdlog formats each record through fmt::detail::vformat_to<char>, a function
// template that fmt 9 defines in its header and instantiates explicitly in
// libfmt, but without declaring that instantiation. So every translation unit
// that logs instantiated it again with everything it calls: the integer and
// float writers, Dragonbox, the format-string parser, some 750 functions and
// a fifth of the code the compiler generated for a typical source of ours
// (a quarter of its compile time in a sanitizer build). Declared here, every
// file uses libfmt's copy. CMake includes this header ahead of every C++
// source (CMakeLists.txt).
//
// g++ only: the function's parameter types are spelled through alias
// templates, which clang mangles otherwise than the g++ that built Debian's
// libfmt, so clang's reference would name a symbol the library lacks.
#pragma once

#include <fmt/format.h>

#if FMT_VERSION >= 90000 && FMT_VERSION < 100000 && !defined(FMT_HEADER_ONLY) && defined(__GNUC__) && \
    !defined(__clang__)
namespace fmt {
inline namespace v9 {
namespace detail {
extern template void vformat_to<char>(buffer<char>&, basic_string_view<char>,
                                      basic_format_args<buffer_context<type_identity_t<char>>>, locale_ref);
}  // namespace detail
}  // namespace v9
}  // namespace fmt
#endif
