// libjq's functions, for the --jq filter. On Linux they are looked up in libjq.so.1 when a
// command is given --jq, instead of being linked: linking would load libjq and its regular
// expression library at every start of the program. A build that links libjq statically
// fills the same table with the linked functions.
#pragma once

extern "C" {
#include <jq.h>
}

// jv.h defines the helper jv_is_valid() in the header, calling jv_get_kind() directly; compilers
// emit it even unused (at -O0), and the direct call would then need libjq at link time. The
// reference is made weak so that a build that loads libjq at run time links without it; this
// code calls jv_get_kind() only through the table. A build that links libjq (QUORVIK_JQ_LINKED)
// resolves it as usual.
#if !defined(QUORVIK_JQ_LINKED)
#pragma weak jv_get_kind
#endif

#include "status/status.h"

namespace qv::platform {

#define QV_JQ_FUNCTIONS(X)  \
  X(jq_init)                \
  X(jq_teardown)            \
  X(jq_set_error_cb)        \
  X(jq_set_attr)            \
  X(jq_compile)             \
  X(jq_start)               \
  X(jq_next)                \
  X(jq_halted)              \
  X(jq_get_exit_code)       \
  X(jq_get_error_message)   \
  X(jv_get_kind)            \
  X(jv_copy)                \
  X(jv_free)                \
  X(jv_invalid_has_msg)     \
  X(jv_invalid_get_msg)     \
  X(jv_null)                \
  X(jv_bool)                \
  X(jv_number)              \
  X(jv_number_value)        \
  X(jv_string_sized)        \
  X(jv_string_value)        \
  X(jv_string_length_bytes) \
  X(jv_array)               \
  X(jv_array_append)        \
  X(jv_array_length)        \
  X(jv_array_get)           \
  X(jv_object)              \
  X(jv_object_set)          \
  X(jv_object_iter)         \
  X(jv_object_iter_next)    \
  X(jv_object_iter_valid)   \
  X(jv_object_iter_key)     \
  X(jv_object_iter_value)

struct JqAPI {
#define QV_JQ_FIELD(name) decltype(&::name) name;
  QV_JQ_FUNCTIONS(QV_JQ_FIELD)
#undef QV_JQ_FIELD
};

// The loaded functions, or the reason libjq could not be loaded ("cannot load libjq: ...").
Result<const JqAPI*> Jq();

}  // namespace qv::platform
