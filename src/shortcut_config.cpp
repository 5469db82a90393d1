/*
 * Reads and writes shortcuts.json. parse_shortcut_config runs a one-pass Reader over the whole
 * text: it checks UTF-8 once up front, then accepts an object or a two-element array, filling a
 * ShortcutConfig and skipping unknown members without recursion. format_shortcut_config produces
 * the fixed four-line form that write_shortcuts_file stores through a flushed, synced temporary
 * file renamed over the target. read_shortcuts_file turns every read or parse failure into
 * nothing. The Reader's position only moves forward, and its first failure is the one reported.
 */
#include "shortcut_config.hpp"

#include <cerrno>
#include <cstdio>
#include <memory>
#include <system_error>
#include <vector>

#include <unistd.h>

#include "core/paths.hpp"
#include "fs/files.hpp"
#include "textkit/json_string.hpp"
#include "textkit/utf8.hpp"

namespace quillora {
namespace {

// Encodes one code point as UTF-8, e.g. 0xE9 gives 0xC3 0xA9. Callers pass only scalar values:
// read_string rejects lone surrogates, and a pair yields at most 0x10FFFF.
void append_utf8(std::string& out, char32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// A strict JSON reader for exactly what "shortcuts.json" may hold. Values that are skipped are
// walked with an explicit stack, so nesting depth costs memory, never the call stack.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  std::optional<ShortcutConfig> read() {
    // Validity is checked once here, so read_string can copy raw bytes without decoding them. A
    // byte-order mark passes this check but then fails as "not an object or an array".
    if (!textkit::is_valid_utf8(text_)) return fail("not valid UTF-8");
    skip_space();
    ShortcutConfig config;
    if (peek() == '{') {
      if (!read_object(config)) return std::nullopt;
    } else if (peek() == '[') {
      if (!read_array(config)) return std::nullopt;
    } else {
      // peek gives '\0' at the end, which is how an empty or all-space text reaches the "empty
      // text" branch.
      return fail(at_end() ? "empty text" : "not an object or an array");
    }
    skip_space();
    if (!at_end()) return fail("text after the value");
    return config;
  }

  // Holds the first failure with its offset; stays empty after a successful read.
  std::string error;

 private:
  std::nullopt_t fail(std::string why) {
    // Only the first failure is kept, so an inner message is not overwritten by an outer one.
    // Returning nullopt lets bool functions write `return fail(...), false`.
    if (error.empty()) error = std::move(why) + " at offset " + std::to_string(pos_);
    return std::nullopt;
  }
  bool at_end() const { return pos_ >= text_.size(); }
  char peek() const { return at_end() ? '\0' : text_[pos_]; }
  bool eat(char c) {
    if (peek() != c) return false;
    ++pos_;
    return true;
  }
  // Only JSON's four white-space characters; Unicode spaces after the value count as trailing
  // text.
  void skip_space() {
    while (!at_end() && (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == '\n' || text_[pos_] == '\r'))
      ++pos_;
  }

  bool read_object(ShortcutConfig& config) {
    ++pos_;  // '{'
    // Only the two known names may not repeat; other keys may appear any number of times. A member
    // left out keeps its optional empty.
    bool seen_toggle = false, seen_new_prompt = false;
    skip_space();
    if (eat('}')) return true;
    while (true) {
      skip_space();
      std::string key;
      if (!read_string(&key)) return false;
      skip_space();
      if (!eat(':')) return fail("expected ':'"), false;
      skip_space();
      if (key == "toggle" || key == "new_prompt") {
        bool& seen = key == "toggle" ? seen_toggle : seen_new_prompt;
        if (seen) return fail("member \"" + key + "\" repeated"), false;
        seen = true;
        // null resets the slot, so it reads the same as an absent member.
        if (!read_text_or_null(key == "toggle" ? config.toggle : config.new_prompt)) return false;
      } else if (!skip_value()) {
        return false;
      }
      skip_space();
      if (eat('}')) return true;
      if (!eat(',')) return fail("expected ',' or '}'"), false;
    }
  }

  bool read_array(ShortcutConfig& config) {
    ++pos_;  // '['
    // Position decides the slot: element 0 is toggle, element 1 is new_prompt. [] fails as
    // "expected a string or null", ["a"] as needing two elements, and a third element at the final
    // ']'.
    std::optional<std::string>* slots[] = {&config.toggle, &config.new_prompt};
    for (int i = 0; i < 2; ++i) {
      skip_space();
      if (!read_text_or_null(*slots[i])) return false;
      skip_space();
      if (i == 0 && !eat(',')) return fail("the array needs two elements"), false;
    }
    if (!eat(']')) return fail("the array needs exactly two elements"), false;
    return true;
  }

  bool read_text_or_null(std::optional<std::string>& out) {
    if (peek() == '"') {
      std::string text;
      if (!read_string(&text)) return false;
      out = std::move(text);
      return true;
    }
    // Only the four letters are compared; whatever follows is judged by the caller's next expected
    // token.
    if (text_.substr(pos_, 4) == "null") {
      pos_ += 4;
      out.reset();
      return true;
    }
    return fail("expected a string or null"), false;
  }

  // Reads exactly four hex digits of either case into `value`, e.g. "00e9" gives 0xE9.
  bool read_hex4(char32_t& value) {
    if (pos_ + 4 > text_.size()) return fail("short \\u escape"), false;
    value = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = text_[pos_++];
      value <<= 4;
      if (c >= '0' && c <= '9') value |= c - '0';
      else if (c >= 'a' && c <= 'f') value |= c - 'a' + 10;
      else if (c >= 'A' && c <= 'F') value |= c - 'A' + 10;
      else return fail("bad \\u escape"), false;
    }
    return true;
  }

  // A string literal; decoded into `out` when given.
  bool read_string(std::string* out) {
    if (!eat('"')) return fail("expected a string"), false;
    while (true) {
      if (at_end()) return fail("unterminated string"), false;
      const char c = text_[pos_++];
      if (c == '"') return true;
      // Raw bytes below 0x20 must be escaped in JSON; bytes of 0x80 and up are copied as they
      // stand, already known to be valid.
      if (static_cast<unsigned char>(c) < 0x20) return fail("control character in a string"), false;
      if (c != '\\') {
        if (out) *out += c;
        continue;
      }
      if (at_end()) return fail("unterminated escape"), false;
      const char escape = text_[pos_++];
      char plain = 0;
      switch (escape) {
        case '"': plain = '"'; break;
        case '\\': plain = '\\'; break;
        case '/': plain = '/'; break;
        case 'b': plain = '\b'; break;
        case 'f': plain = '\f'; break;
        case 'n': plain = '\n'; break;
        case 'r': plain = '\r'; break;
        case 't': plain = '\t'; break;
        case 'u': break;
        default: return fail("bad escape"), false;
      }
      if (plain) {
        if (out) *out += plain;
        continue;
      }
      char32_t code;
      if (!read_hex4(code)) return false;
      if (code >= 0xDC00 && code <= 0xDFFF) return fail("lone surrogate"), false;
      if (code >= 0xD800 && code <= 0xDBFF) {
        char32_t low;
        if (text_.substr(pos_, 2) != "\\u") return fail("lone surrogate"), false;
        pos_ += 2;
        if (!read_hex4(low)) return false;
        if (low < 0xDC00 || low > 0xDFFF) return fail("lone surrogate"), false;
        code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
      }
      if (out) append_utf8(*out, code);
    }
  }

  // Checks the JSON number grammar only: optional minus, then 0 or a digit run not starting with
  // 0, then an optional fraction and exponent that each need a digit. "01" stops after the 0,
  // leaving '1' for the caller to reject.
  bool skip_number() {
    eat('-');
    if (eat('0')) {
    } else if (peek() >= '1' && peek() <= '9') {
      while (peek() >= '0' && peek() <= '9') ++pos_;
    } else {
      return fail("bad number"), false;
    }
    if (eat('.')) {
      if (!(peek() >= '0' && peek() <= '9')) return fail("bad number"), false;
      while (peek() >= '0' && peek() <= '9') ++pos_;
    }
    if (peek() == 'e' || peek() == 'E') {
      ++pos_;
      if (peek() == '+' || peek() == '-') ++pos_;
      if (!(peek() >= '0' && peek() <= '9')) return fail("bad number"), false;
      while (peek() >= '0' && peek() <= '9') ++pos_;
    }
    return true;
  }

  // Any JSON value, checked and thrown away.
  bool skip_value() {
    // closers holds the bracket each open container still needs, so depth grows this vector rather
    // than the call stack. Tracing [1,{"b":2}]: '[' pushes ']', 1 ends a value, ',' leads to {"b":
    // which pushes '}', 2 ends, then '}' and ']' pop and the empty stack ends the walk.
    std::vector<char> closers;
    while (true) {
      // One value starts here.
      skip_space();
      bool value_done = true;
      switch (peek()) {
        case '{':
          ++pos_;
          skip_space();
          if (!eat('}')) {
            closers.push_back('}');
            // The first key of a non-empty object is read here; later keys are read after each
            // comma below.
            if (!skip_key()) return false;
            value_done = false;
          }
          break;
        case '[':
          ++pos_;
          skip_space();
          if (!eat(']')) {
            closers.push_back(']');
            value_done = false;
          }
          break;
        case '"':
          if (!read_string(nullptr)) return false;
          break;
        case 't':
        case 'f':
        case 'n': {
          // The first letter picks the one literal it can start; anything else there is a bad
          // literal.
          const std::string_view word = peek() == 't' ? "true" : peek() == 'f' ? "false" : "null";
          if (text_.substr(pos_, word.size()) != word) return fail("bad literal"), false;
          pos_ += word.size();
          break;
        }
        // Any other character, including the end of the text, must begin a number.
        default:
          if (!skip_number()) return false;
      }
      if (!value_done) continue;
      // Close what ends here; stop at the next element or member.
      while (!closers.empty()) {
        skip_space();
        if (eat(closers.back())) {
          closers.pop_back();
          continue;
        }
        if (!eat(',')) return fail("expected ',' or a closing bracket"), false;
        if (closers.back() == '}' && !skip_key()) return false;
        break;
      }
      if (closers.empty()) return true;
    }
  }

  bool skip_key() {
    skip_space();
    if (!read_string(nullptr)) return false;
    skip_space();
    if (!eat(':')) return fail("expected ':'"), false;
    return true;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

// Message text for an errno value.
std::string system_error_text(int error) { return std::generic_category().message(error); }

}  // namespace

std::optional<ShortcutConfig> parse_shortcut_config(std::string_view text, std::string* error) {
  Reader reader(text);
  auto config = reader.read();
  // error is written only on failure and left untouched on success.
  if (!config && error) *error = reader.error;
  return config;
}

std::string format_shortcut_config(const ShortcutConfig& config) {
  // Texts read or set are valid UTF-8, so the shared writer keeps every character as it is.
  const auto member = [](const std::optional<std::string>& text) {
    std::string out;
    if (text) textkit::append_json_string(out, *text);
    else out = "null";
    return out;
  };
  // E.g. toggle "Ctrl+1" and no new_prompt give {, "toggle": "Ctrl+1", and "new_prompt": null on
  // their own lines, then }.
  return "{\n  \"toggle\": " + member(config.toggle) + ",\n  \"new_prompt\": " + member(config.new_prompt) + "\n}";
}

std::string format_shortcut_config(const std::string& toggle, const std::string& new_prompt) {
  // Both texts are wrapped as present, so this overload never writes null.
  return format_shortcut_config(ShortcutConfig{toggle, new_prompt});
}

std::filesystem::path shortcuts_file_path(std::string_view identifier) {
  return platform::app_config_dir(identifier) / "shortcuts.json";
}

std::optional<ShortcutConfig> read_shortcuts_file(const std::filesystem::path& path) {
  try {
    // The size cap is passed to read_text_file; any std::exception raised here, like any parse
    // failure, becomes nothing, with no reason kept.
    return parse_shortcut_config(platform::read_text_file(path, kShortcutsFileMaxBytes));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<std::string> write_shortcuts_file(const std::filesystem::path& path, std::string_view content) {
  std::error_code ec;
  // create_directories succeeds when the folder already exists; only a real failure returns its
  // message.
  std::filesystem::create_directories(path.parent_path(), ec);
  if (ec) return ec.message();

  // The temporary sits beside the target, e.g. shortcuts.json.tmp, so the rename below stays
  // within one folder.
  std::filesystem::path temp = path;
  temp += ".tmp";
  struct Closer {
    void operator()(std::FILE* file) const { std::fclose(file); }
  };
  std::unique_ptr<std::FILE, Closer> file(std::fopen(temp.c_str(), "wb"));
  if (!file) return system_error_text(errno);
  // A short write, a failed flush or a failed fsync all count as not written; fsync pushes the
  // bytes to disk before the rename exposes them.
  const bool written = std::fwrite(content.data(), 1, content.size(), file.get()) == content.size() &&
                       std::fflush(file.get()) == 0 && ::fsync(fileno(file.get())) == 0;
  // errno is saved at once, before fclose can change it, so the reported text belongs to the step
  // that failed.
  const int write_error = errno;
  // release hands the FILE over so the Closer does not close it a second time; fclose's result is
  // checked because a buffered error can surface there.
  const bool closed = std::fclose(file.release()) == 0;
  const int close_error = errno;
  if (!written || !closed) {
    // The target is untouched on any failure; only the temporary is removed.
    std::filesystem::remove(temp, ec);
    return system_error_text(!written ? write_error : close_error);
  }
  // rename replaces an existing target in one step, so the file holds either the old content or
  // the new.
  std::filesystem::rename(temp, path, ec);
  if (ec) {
    std::error_code ignored;
    std::filesystem::remove(temp, ignored);
    return ec.message();
  }
  return std::nullopt;
}

}  // namespace quillora
