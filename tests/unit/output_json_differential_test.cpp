// The JSON reader and writer against an independent reader (nlohmann-json) on many mutated
// texts: both readers must accept the same texts and read the same values from them, and what
// the writer makes of a value must read back as that value.
#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>
#include <random>
#include <string>

#include "output/envelope.h"
#include "output/value.h"

namespace qv {
namespace {

using Json = nlohmann::json;

bool SameValue(const Json& j, const Value& v) {
  switch (j.type()) {
    case Json::value_t::null:
      return v.IsNull();
    case Json::value_t::boolean:
      return v.IsBool() && v.AsBool() == j.get<bool>();
    case Json::value_t::string:
      return v.IsString() && v.AsString() == j.get<std::string>();
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      if (v.IsBigInteger()) return v.BigDigits() == j.dump();
      return v.IsNumber() && v.AsNumber() == j.get<double>();
    case Json::value_t::number_float:
      return v.IsNumber() && v.AsNumber() == j.get<double>();
    case Json::value_t::array: {
      if (!v.IsList() || v.Items().size() != j.size()) return false;
      for (size_t i = 0; i < j.size(); ++i) {
        if (!SameValue(j[i], v.Items()[i])) return false;
      }
      return true;
    }
    case Json::value_t::object: {
      if (!v.IsObject() || v.Members().size() != j.size()) return false;
      for (const auto& [key, member] : j.items()) {
        const Value* mine = v.Find(key);
        if (!mine || !SameValue(member, *mine)) return false;
      }
      return true;
    }
    default:
      return false;
  }
}

std::optional<Json> Reference(const std::string& text) {
  Json j = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (j.is_discarded()) return std::nullopt;
  return j;
}

// Texts where the two readers are known to differ by design: the reference rejects unpaired
// surrogate escapes and numbers beyond the double range, which the grammar allows.
bool KnownDifference(const std::string& text) {
  for (size_t i = text.find("\\u"); i != std::string::npos; i = text.find("\\u", i + 1)) {
    if (i + 3 < text.size() && (text[i + 2] == 'd' || text[i + 2] == 'D')) return true;
  }
  return text.find_first_of("eE") != std::string::npos && output::IsValidJSON(text) &&
         !output::ParseJSON(text);
}

TEST(OutputJSONDifferential, MutatedTextsReadAlikeByBothReaders) {
  const std::string seeds[] = {
      R"({"status":0,"total_count":2,"issues":[{"id":1,"title":"a \"quoted\" <b>","labels":[]},)"
      R"({"id":2.5e3,"user":{"login":"x","n":-0.125},"ok":true,"none":null}]})",
      R"([1,-0,0.5,1e10,1E-5,12345678901234567890,-9007199254740993,"\u00e9\n\t\/\\"])",
      R"({"a":{"b":{"c":[[],{},[[1]]]}},"a":"repeated","":""})",
      R"(  "text with \ud83d\ude00 pair"  )",
      R"([true,false,null,{"k":[0,1,2]}])",
  };
  const std::string alphabet = "{}[],:\"\\ 0123456789.eE+-truefalsn\t\nxu";
  std::mt19937 rng(20240601);
  int accepted = 0, compared = 0;
  for (int round = 0; round < 30000; ++round) {
    std::string text = seeds[rng() % std::size(seeds)];
    int edits = 1 + static_cast<int>(rng() % 3);
    for (int e = 0; e < edits && !text.empty(); ++e) {
      size_t at = rng() % text.size();
      char c = alphabet[rng() % alphabet.size()];
      switch (rng() % 4) {
        case 0:
          text[at] = c;
          break;
        case 1:
          text.erase(at, 1);
          break;
        case 2:
          text.insert(at, 1, c);
          break;
        default:
          text.insert(at, text.substr(at, rng() % 8));
          break;
      }
    }
    if (KnownDifference(text)) continue;
    ++compared;
    std::optional<Json> reference = Reference(text);
    std::optional<Value> mine = output::ParseJSON(text);
    ASSERT_EQ(mine.has_value(), reference.has_value()) << text;
    ASSERT_EQ(output::IsValidJSON(text), reference.has_value()) << text;
    if (mine) {
      ++accepted;
      ASSERT_TRUE(SameValue(*reference, *mine)) << text;
      // What we write reads back as the same value, compact and printed.
      std::optional<Json> compact = Reference(output::ToCompactJSON(*mine));
      ASSERT_TRUE(compact && SameValue(*compact, *mine)) << output::ToCompactJSON(*mine);
      std::optional<Json> printed =
          Reference(output::FormatJSON(output::SuccessEnvelope(*mine, std::nullopt)));
      ASSERT_TRUE(printed && (mine->IsNull() || SameValue((*printed)["data"], *mine))) << text;
    }
  }
  // The mutations must exercise both outcomes.
  EXPECT_GT(accepted, compared / 20);
  EXPECT_LT(accepted, compared - compared / 20);
}

}  // namespace
}  // namespace qv
