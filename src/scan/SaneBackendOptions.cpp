/*
 * Turns command-line options into values set on an open SANE device, and prints the device's
 * option listing. ApplyBackendOptions walks the options in the order given, finds each by name and
 * sets it according to its descriptor: automatic, button, string, array or single word. Each value
 * the device accepts is added to the settings text through the SettingsWriter, and the first
 * refusal ends the walk with an error naming the option. Standard options are set only where the
 * device takes them as given and are otherwise passed over. DescribeSaneOptions reads every
 * option's descriptor, constraint and current value, writes one line per option and wraps its
 * description beneath.
 */
#include "scan/SaneBackendOptions.h"

#include "scan/SaneVectorValue.h"

#include "sane/SaneSettingsText.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <sstream>

namespace {

// The cast to unsigned char keeps bytes above 127 valid for tolower; used to compare listed
// strings and the auto/yes/no words without regard to case.
std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// The suffix printed after numbers in the listing and accepted after them on input; a unit with no
// name gives an empty suffix, which turns off suffix stripping.
const char* UnitName(SANE_Unit unit) {
  switch (unit) {
    case SANE_UNIT_PIXEL:
      return "pel";
    case SANE_UNIT_BIT:
      return "bit";
    case SANE_UNIT_MM:
      return "mm";
    case SANE_UNIT_DPI:
      return "dpi";
    case SANE_UNIT_PERCENT:
      return "%";
    case SANE_UNIT_MICROSECOND:
      return "us";
    default:
      return "";
  }
}

// A number, optionally followed by the option's unit ("25.4mm", "300dpi").
std::optional<double> NumberWithUnit(const std::string& text, SANE_Unit unit) {
  std::string digits = text;
  const std::string suffix = UnitName(unit);
  // The suffix is stripped only when the text is longer than it, so "mm" alone is left whole and
  // then fails to parse; "25.4mm" with SANE_UNIT_MM becomes "25.4", giving 25.4.
  if (!suffix.empty() && digits.size() > suffix.size() && digits.compare(digits.size() - suffix.size(), suffix.size(), suffix) == 0)
    digits.resize(digits.size() - suffix.size());
  double value = 0;
  const char* end = digits.data() + digits.size();
  const auto [rest, error] = std::from_chars(digits.data(), end, value);
  // from_chars must consume every remaining character, so "25.4 mm" (a space left over after
  // stripping) and a leading '+' are rejected; "inf" and "nan" parse but fail isfinite.
  if (digits.empty() || error != std::errc() || rest != end || !std::isfinite(value)) return std::nullopt;
  return value;
}

// %g keeps six significant digits: 300 prints "300", 215.9 prints "215.9", 0.0000001 prints
// "1e-07".
std::string Number(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

}  // namespace

// False for an empty list, and also when every option is standard.
bool HasDeviceOptions(const std::vector<TBackendOption>& options) {
  return std::any_of(options.begin(), options.end(), [](const TBackendOption& option) { return !option.standard; });
}

// On success error is empty and settingsText holds every value set; on failure settingsText stays
// empty, because the writer's text is copied only after the loop.
TBackendSettings ApplyBackendOptions(sanecommon::SaneDevice& device, const std::vector<TBackendOption>& options) {
  TBackendSettings result;
  sanecommon::SettingsWriter text;
  for (const TBackendOption& option : options) {
    // Captures result by reference, so each return from the loop carries the error naming this
    // option.
    const auto fail = [&](const std::string& reason) {
      result.error = "option --" + option.name + ": " + reason;
      return result;
    };
    const auto index = device.Find(option.name);
    // d is null when the device has no option by this name; the later checks rely on this to
    // report it.
    const SANE_Option_Descriptor* d = index ? device.Descriptor(*index) : nullptr;
    if (option.standard) {
      // Set where the device takes it as it is; the rest is the negotiation's.
      if (d == nullptr || !device.IsSettable(*index) || !option.value) continue;
      const std::vector<std::string> offered = device.StringList(*index);
      const bool listed = std::any_of(offered.begin(), offered.end(),
                                      [&](const std::string& item) { return Lower(item) == Lower(*option.value); });
      // For a string option, a listed value must match one entry regardless of case, while an
      // unconstrained one (empty list) passes. Any other type must be a single word and parse as a
      // number with the option's unit, or it is left to the negotiation.
      if (d->type == SANE_TYPE_STRING ? !offered.empty() && !listed
                                      : d->size != static_cast<SANE_Int>(sizeof(SANE_Word)) ||
                                            !NumberWithUnit(*option.value, d->unit))
        continue;
    }
    if (d == nullptr) return fail("the device has no such option");
    // Standard options that passed the filter above also meet these checks, so an inactive one
    // ends the walk with an error.
    if (!device.IsActive(*index)) return fail("inactive (another option's value makes it so)");
    if (!device.IsSettable(*index)) return fail("the device does not let it be set");
    SANE_Status status = SANE_STATUS_GOOD;
    // "auto" in any case applies only to non-string types; a string option given "auto" is matched
    // against its list like any other value.
    if (option.value && Lower(*option.value) == "auto" && d->type != SANE_TYPE_STRING) {
      // As the established command: "auto" leaves the value to the device, where it offers that.
      if ((d->cap & SANE_CAP_AUTOMATIC) == 0) return fail("the device does not choose it itself: auto");
      status = device.SetAutomatic(*index);
      // Only values the device accepted reach the settings text.
      if (status == SANE_STATUS_GOOD) text.Automatic(option.name);
    } else if (d->type == SANE_TYPE_BUTTON) {
      // A button is pressed at once and adds nothing to the settings text.
      if (option.value) return fail("a button takes no value");
      status = device.Press(*index);
    } else if (d->type == SANE_TYPE_STRING) {
      if (!option.value) return fail("needs a value");
      std::string value = *option.value;
      const std::vector<std::string> offered = device.StringList(*index);
      if (!offered.empty()) {
        // As the established command: the device's spelling of a listed value, whatever the case.
        const auto match = std::find_if(offered.begin(), offered.end(),
                                        [&](const std::string& item) { return Lower(item) == Lower(value); });
        if (match == offered.end()) {
          std::string list;
          // Offered values are joined with '|', giving for example "not Flatbed|ADF: adf2".
          for (const auto& item : offered) list += (list.empty() ? "" : "|") + item;
          return fail("not " + list + ": " + value);
        }
        // "color" given where "Color" is listed sets and records "Color".
        value = *match;
      }
      status = device.SetString(*index, value);
      if (status == SANE_STATUS_GOOD) text.String(option.name, value);
    } else if (d->size != static_cast<SANE_Int>(sizeof(SANE_Word))) {
      if (!option.value) return fail("needs a value");
      if (d->type != SANE_TYPE_INT && d->type != SANE_TYPE_FIXED) return fail("a list of this type cannot be set");
      std::string reason;
      const auto values = ParseSaneVector(*d, *option.value, UnitName(d->unit), reason);
      if (!values) return fail(reason);
      status = device.SetNumbers(*index, *values);
      if (status == SANE_STATUS_GOOD) {
        // Read back so the text records what the device kept; falls back to the parsed values when
        // the read gives nothing.
        const std::vector<double> kept = device.GetNumbers(*index);
        text.Numbers(option.name, kept.empty() ? *values : kept);
      }
    } else {
      double value = 0;
      if (d->type == SANE_TYPE_BOOL) {
        // A boolean with no value means yes, so "--three-pass" alone sets 1.
        const std::string word = Lower(option.value.value_or("yes"));
        if (word == "yes" || word == "true" || word == "1") value = 1;
        else if (word == "no" || word == "false" || word == "0") value = 0;
        else return fail("not yes or no: " + *option.value);
      } else {
        if (!option.value) return fail("needs a value");
        const auto number = NumberWithUnit(*option.value, d->unit);
        // With a unit the message reads "not a number in mm: abc"; with none, "not a number: abc".
        if (!number) return fail(std::string("not a number") + (*UnitName(d->unit) ? " in " : "") + UnitName(d->unit) + ": " + *option.value);
        value = *number;
      }
      status = device.SetNumber(*index, value);
      // Records the value the device reports after setting, which may differ from the one asked,
      // falling back to the one asked.
      if (status == SANE_STATUS_GOOD) text.Number(option.name, device.GetNumber(*index).value_or(value));
    }
    // A refusal of a standard option is passed over, and the next option is tried.
    if (status != SANE_STATUS_GOOD && option.standard) continue;
    if (status != SANE_STATUS_GOOD) return fail("the device refused it: " + sanecommon::StatusText(status));
  }
  // Reached only when no option failed.
  result.settingsText = text.Text();
  return result;
}

namespace {

// The option's name as the command line takes it: the frame's corners are -l, -t, -x, -y.
std::string CommandName(const std::string& name) {
  // The four frame corners map to the short flags; every other name gets "--" in front.
  if (name == "tl-x") return "-l";
  if (name == "tl-y") return "-t";
  if (name == "br-x") return "-x";
  if (name == "br-y") return "-y";
  return "--" + name;
}

// `text` as the established command prints a description: indented by eight spaces, a word
// moved to the next line when the line would pass 79 columns (on the first line 78, with runs
// of spaces counted as one), the text's own line breaks kept.
std::string Wrapped(const std::string& text) {
  // kWidth is the last column a word may reach on lines after the first; kIndent is the indent
  // given to every line.
  constexpr std::size_t kWidth = 79, kIndent = 8;
  std::string out;
  std::istringstream paragraphs(text);
  std::string paragraph;
  bool firstLine = true;
  while (std::getline(paragraphs, paragraph)) {
    // A blank line in the description leaves only the indent, which the trim below reduces to an
    // empty line.
    std::string line(kIndent, ' ');
    std::size_t column = kIndent;  // with runs of spaces counted as one
    bool empty = true;
    std::size_t i = 0;
    while (i < paragraph.size()) {
      std::size_t end = paragraph.find(' ', i);
      if (end == std::string::npos) end = paragraph.size();
      const std::string word = paragraph.substr(i, end - i);
      std::size_t gap = 0;
      while (end + gap < paragraph.size() && paragraph[end + gap] == ' ') ++gap;
      // The description's first line ends a column earlier than the others, as it does there.
      if (!empty && (firstLine ? column + word.size() + 1 : line.size() + word.size()) > kWidth) {
        // Cleared at the first break and after each paragraph, so only the description's first
        // line uses the narrower rule.
        firstLine = false;
        while (!line.empty() && line.back() == ' ') line.pop_back();
        out += line + '\n';
        line.assign(kIndent, ' ');
        column = kIndent;
      }
      line += word + std::string(gap, ' ');
      // column advances by one for a whole run of spaces, while line keeps them all.
      column += word.size() + (gap > 0 ? 1 : 0);
      empty = false;
      i = end + gap;
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out += line + '\n';
    firstLine = false;
  }
  return out;
}

}  // namespace

// Starts from option 1, since SANE's option 0 holds the option count and is not listed.
std::string DescribeSaneOptions(const sanecommon::SaneDevice& device, const std::string& deviceName) {
  std::string out = "\nAll options specific to device `" + deviceName + "':\n";
  const auto numberText = [](const SANE_Option_Descriptor* d, double value) {
    // Integers are rounded to the nearest value and printed without a fraction; fixed values go
    // through %g.
    return d->type == SANE_TYPE_INT ? std::to_string(static_cast<long long>(std::llround(value))) : Number(value);
  };
  for (int i = 1; i < device.OptionCount(); ++i) {
    const SANE_Option_Descriptor* d = device.Descriptor(i);
    if (d == nullptr) continue;
    if (d->type == SANE_TYPE_GROUP) {
      // A group's title heads the options after it, with no value or description of its own.
      out += std::string("  ") + (d->title ? d->title : "") + ":\n";
      continue;
    }
    if (d->name == nullptr || d->name[0] == '\0') continue;
    const std::string name = d->name;
    // The frame's far corner is given as a width and height, from the near corner.
    const bool extent = name == "br-x" || name == "br-y";
    // br-x and br-y are shown as width and height: with tl-x at 10 and br-x at 110, the listing
    // shows [100].
    const auto nearCorner = extent ? device.Find(name == "br-x" ? "tl-x" : "tl-y") : std::nullopt;
    // Arrays get ",..." after their constraint and show no current value.
    const bool array = d->type != SANE_TYPE_STRING && d->size > static_cast<SANE_Int>(sizeof(SANE_Word));
    const bool automatic = (d->cap & SANE_CAP_AUTOMATIC) != 0;
    std::string line = "    " + CommandName(name);
    const std::string unit = UnitName(d->unit);
    if (d->type == SANE_TYPE_BOOL) {
      line += automatic ? "[=(auto|yes|no)]" : "[=(yes|no)]";
    } else if (d->type != SANE_TYPE_BUTTON) {
      line += automatic ? " auto|" : " ";
      const std::string more = array ? ",..." : "";
      if (d->constraint_type == SANE_CONSTRAINT_STRING_LIST) {
        std::string list;
        for (const auto& item : device.StringList(i)) list += (list.empty() ? "" : "|") + item;
        line += list;
      } else if (d->constraint_type == SANE_CONSTRAINT_WORD_LIST) {
        std::string list;
        for (const double item : device.WordList(i)) list += (list.empty() ? "" : "|") + numberText(d, item);
        line += list + unit + more;
      } else if (const auto range = device.RangeOf(i)) {
        line += numberText(d, range->min) + ".." + numberText(d, range->max) + unit + more;
        // The step is shown only when the range has a non-zero quantisation.
        if (range->quant != 0) line += " (in steps of " + numberText(d, range->quant) + ")";
      } else {
        // An option with no constraint shows a placeholder for its type.
        line += (d->type == SANE_TYPE_STRING ? "<string>" : d->type == SANE_TYPE_INT ? "<int>" : "<float>") + more;
      }
    }
    std::string value;
    if (!device.IsActive(i)) {
      value = "inactive";
    } else if (d->type == SANE_TYPE_BUTTON) {
    } else if (array) {
      // Of arrays, only advanced ones get a marker, "[advanced]".
      if (d->cap & SANE_CAP_ADVANCED) value = "advanced";
    } else if (d->type == SANE_TYPE_STRING) {
      value = device.GetString(i).value_or("");
    } else if (d->type == SANE_TYPE_BOOL) {
      value = device.GetNumber(i).value_or(0) != 0 ? "yes" : "no";
    } else if (auto number = device.GetNumber(i)) {
      // nearCorner is set only for br-x or br-y when the matching tl option exists; an unreadable
      // near corner counts as 0.
      if (nearCorner) *number -= device.GetNumber(*nearCorner).value_or(0);
      value = numberText(d, *number);
    }
    // An empty value, as for a button or a non-advanced array, leaves off the brackets.
    if (!value.empty()) line += " [" + value + "]";
    out += line + '\n';
    const std::string description =
        extent ? (name == "br-x" ? "Width of scan-area." : "Height of scan-area.") : d->desc ? d->desc : "";
    // br-x and br-y get fixed descriptions that fit their width and height display.
    if (!description.empty()) out += Wrapped(description);
  }
  return out + '\n';
}
