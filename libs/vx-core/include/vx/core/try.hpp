#pragma once
// Passing a failure on: each layer converts the error of what it called into
// its own and returns it at once. The two forms fold that into the one
// statement they guard:
//
//   VX_TRY_AS(convert, st->bind_text(1, id));  // a step whose value is not kept
//   auto st = conn.prepare(sql);
//   VX_CHECK_AS(convert, st);                  // a result kept in a variable
//
// `convert` is a function or constructor taking the error; a layer names its
// own (VX_DB_TRY in the store, VX_APP_TRY in the backend) or passes its
// converter here. Where more happens before the return (a log
// line, a wipe, added details), the return stays written out.

#include <expected>
#include <utility>

#define VX_TRY_AS(convert, ...)                                         \
  if (auto vx_try_result_ = (__VA_ARGS__); !vx_try_result_)             \
    return std::unexpected(convert(std::move(vx_try_result_).error())); \
  else                                                                  \
    static_cast<void>(0)

#define VX_CHECK_AS(convert, result)                            \
  if (!(result))                                                \
    return std::unexpected(convert(std::move(result).error())); \
  else                                                          \
    static_cast<void>(0)
