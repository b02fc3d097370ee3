/// @file kavrin/export.h
/// @brief KAVRIN_API marks what the shared library exports; everything else in it is hidden.
#pragma once

/// Marks a declaration the shared library exports; empty for the static library
/// (KAVRIN_STATIC, which the CMake target Kavrin::kavrin_static defines).
#if defined(KAVRIN_STATIC)
#define KAVRIN_API
#else
#define KAVRIN_API __attribute__((visibility("default")))
#endif
