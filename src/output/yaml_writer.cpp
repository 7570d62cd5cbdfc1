#include "output/forms.h"

namespace qv::forms {

Result<std::string> RenderYAML(const Envelope& env) { return RenderJSON(env); }

}  // namespace qv::forms
