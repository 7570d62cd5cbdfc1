// libjq's functions for a build that links libjq (QUORVIK_LINK_JQ, as a static Windows build
// does): the table holds the linked functions themselves.
#include "platform/jq.h"

namespace qv::platform {

Result<const JqAPI*> Jq() {
  static const JqAPI api = {
#define QV_JQ_LINKED(name) &::name,
      QV_JQ_FUNCTIONS(QV_JQ_LINKED)
#undef QV_JQ_LINKED
  };
  return &api;
}

}  // namespace qv::platform
