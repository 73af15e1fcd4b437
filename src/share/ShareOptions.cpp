/*
 * Turns the server's argument list into TShareOptions. Parsing stops at the first argument that
 * cannot be used, with its message in result.error. An option takes its value either after '=' in
 * the same argument or as the next argument. Every value is checked as it is read, and repeatable
 * options append to their lists.
 */
#include "share/ShareOptions.h"

#include "share/ClientFilter.h"

#include <charconv>

namespace {

// Accepts only a decimal number that fills the whole text and lies within minimum..maximum.
// "8090x", " 80", "+80" or an empty text fail, and value is left unchanged on failure.
bool ParseWhole(const std::string& text, int minimum, int maximum, int& value) {
  int parsed = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
  if (error != std::errc() || end != text.data() + text.size() || parsed < minimum || parsed > maximum) return false;
  value = parsed;
  return true;
}

}  // namespace

std::string ShareUsage() {
  return "Usage: scanbench-share [OPTION]...\n"
         "Offers the scanner sources to the network's scanning clients (eSCL).\n"
         "  --listen ADDR        address to listen on (repeatable; default 127.0.0.1 and ::1)\n"
         "  --port N             port (default 8090; 0 picks a free one)\n"
         "  --allow CIDR         take clients of this network only (repeatable)\n"
         "  --device NAME        share this source only (repeatable; default every source)\n"
         "  --job-timeout SECS   free a device whose client stopped asking (default 60)\n"
         "  -h, --help           this text\n";
}

TShareOptionsResult ParseShareOptions(const std::vector<std::string>& arguments) {
  TShareOptionsResult result;
  TShareOptions& options = result.options;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    // Help is noted and parsing goes on, so a later bad option still reports its error.
    if (argument == "-h" || argument == "--help") {
      options.help = true;
      continue;
    }
    std::string name = argument, value;
    bool inlineValue = false;
    // Only arguments starting with "--" are split, at their first '='. "--port=0" gives name
    // "--port" and value "0", while "--help=x" becomes an unknown option.
    if (const auto equals = argument.find('='); argument.rfind("--", 0) == 0 && equals != std::string::npos) {
      name = argument.substr(0, equals);
      value = argument.substr(equals + 1);
      inlineValue = true;
    }
    const bool known = name == "--listen" || name == "--port" || name == "--allow" || name == "--device" ||
                       name == "--job-timeout";
    if (!known) {
      result.error = "unknown option " + argument;
      return result;
    }
    if (!inlineValue) {
      if (i + 1 >= arguments.size()) {
        result.error = name + " needs a value";
        return result;
      }
      // The next argument is taken as the value even when it starts with "--".
      value = arguments[++i];
    }
    if (name == "--listen") {
      if (!IsNumericAddress(value)) {
        result.error = "--listen takes a numeric IPv4 or IPv6 address, not \"" + value + "\"";
        return result;
      }
      options.listen.push_back(value);
    } else if (name == "--port") {
      if (!ParseWhole(value, 0, 65535, options.port)) {
        result.error = "--port takes 0..65535, not \"" + value + "\"";
        return result;
      }
    } else if (name == "--allow") {
      if (!TClientFilter::ParseNetwork(value)) {
        result.error = "--allow takes a network such as 192.168.1.0/24 or fd00::/8, not \"" + value + "\"";
        return result;
      }
      options.allow.push_back(value);
    } else if (name == "--device") {
      if (value.empty()) {
        result.error = "--device needs a source name";
        return result;
      }
      options.devices.push_back(value);
    } else if (!ParseWhole(value, 1, 86400, options.jobTimeoutSeconds)) {
      result.error = "--job-timeout takes 1..86400 seconds, not \"" + value + "\"";
      return result;
    }
  }
  return result;
}
