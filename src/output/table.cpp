#include "output/forms.h"

namespace qv::forms {

Result<std::string> RenderTable(const Envelope& env) { return RenderJSON(env); }

}  // namespace qv::forms
