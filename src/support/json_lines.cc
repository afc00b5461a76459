// A JSON page as lines, parsed with jansson: a key and its value a line,
// what an object or an array holds indented under it. Keys stand in the
// page's order (jansson keeps it), values as JSON writes them, so that a
// string "1" and a number 1 read apart.
#include <jansson.h>

#include <memory>

#include "support/html_text.h"
#include "support/messages.h"
#include "support/watch.h"

namespace {

struct JsonFree {
  void operator()(json_t* value) const { json_decref(value); }
};
using Json = std::unique_ptr<json_t, JsonFree>;

// Fifteen digits read back as the number the page wrote for any number
// written with no more, where seventeen would show 0.1 as
// 0.10000000000000001.
constexpr size_t kDumpFlags = JSON_ENCODE_ANY | JSON_REAL_PRECISION(15);

std::string json_text(const json_t* value) {
  size_t size = json_dumpb(value, nullptr, 0, kDumpFlags);
  std::string text(size, '\0');
  if (size > 0) text.resize(json_dumpb(value, text.data(), size, kDumpFlags));
  return text;
}

// A key as it is when it reads as one, else JSON-quoted: empty, with a
// control character or a colon, blanks at an end, or starting as an
// index, a quoted key or a path would.
std::string key_label(const char* key, size_t length) {
  bool plain = length > 0 && key[0] != '[' && key[0] != '"' && key[0] != '$' && key[0] != ' ' &&
               key[length - 1] != ' ';
  for (size_t i = 0; plain && i < length; ++i)
    if (static_cast<unsigned char>(key[i]) < 0x20 || key[i] == ':' || key[i] == 0x7F) plain = false;
  if (plain) return std::string(key, length);
  Json quoted(json_stringn(key, length));
  return quoted != nullptr ? json_text(quoted.get()) : "\"\"";
}

struct Rendering {
  std::vector<std::string>* lines;
  size_t size;
  bool too_large;
};

void add_line(Rendering* r, std::string line) {
  r->size += line.size() + 1;
  if (r->size > kMaxPageText) {
    r->too_large = true;
    return;
  }
  r->lines->push_back(std::move(line));
}

bool holds_something(json_t* value) {
  return (json_is_object(value) && json_object_size(value) > 0) ||
         (json_is_array(value) && json_array_size(value) > 0);
}

void render_value(Rendering* r, const std::string& indent, const std::string& label, json_t* value);

// What an object or an array holds, each at indent.
void render_members(Rendering* r, const std::string& indent, json_t* value) {
  if (json_is_object(value)) {
    const char* key;
    size_t length;
    json_t* member;
    json_object_keylen_foreach(value, key, length, member) {
      if (r->too_large) return;
      render_value(r, indent, key_label(key, length), member);
    }
    return;
  }
  size_t index;
  json_t* element;
  json_array_foreach(value, index, element) {
    if (r->too_large) return;
    render_value(r, indent, "[" + std::to_string(index) + "]", element);
  }
}

void render_value(Rendering* r, const std::string& indent, const std::string& label,
                  json_t* value) {
  if (!holds_something(value)) {
    add_line(r, indent + label + ": " + json_text(value));
    return;
  }
  add_line(r, indent + label + ":");
  render_members(r, indent + "  ", value);
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The value that a step of path picks from at, starting at path[*i]
// and moving *i past the step; null when it picks nothing.
json_t* take_step(json_t* at, const std::string& path, size_t* i) {
  if (path[*i] == '.') {
    size_t end = path.find_first_of(".[", *i + 1);
    if (end == std::string::npos) end = path.size();
    std::string key = path.substr(*i + 1, end - *i - 1);
    *i = end;
    return key.empty() ? nullptr : json_object_getn(at, key.data(), key.size());
  }
  if (path[*i] != '[' || *i + 1 >= path.size()) return nullptr;
  size_t j = *i + 1;
  char quote = path[j];
  if (quote == '\'' || quote == '"') {
    std::string key;
    for (++j; j < path.size() && path[j] != quote; ++j) {
      if (path[j] == '\\' && j + 1 < path.size()) ++j;
      key += path[j];
    }
    if (j + 1 >= path.size() || path[j + 1] != ']') return nullptr;
    *i = j + 2;
    return json_object_getn(at, key.data(), key.size());
  }
  size_t index = 0;
  size_t digits = 0;
  for (; j < path.size() && is_digit(path[j]); ++j, ++digits) {
    if (digits == 9) return nullptr;  // no page has so many elements
    index = index * 10 + static_cast<size_t>(path[j] - '0');
  }
  if (digits == 0 || j >= path.size() || path[j] != ']') return nullptr;
  *i = j + 1;
  return json_array_get(at, index);
}

// The value path ($, then .key, ['key'] or [N] steps) picks from root,
// or null.
json_t* pick(json_t* root, const std::string& path) {
  if (path.empty() || path[0] != '$') return nullptr;
  json_t* at = root;
  for (size_t i = 1; at != nullptr && i < path.size();) at = take_step(at, path, &i);
  return at;
}

}  // namespace

Status json_page_lines(const std::string& utf8, const std::vector<Selector>& selects,
                       std::vector<std::string>* lines) {
  lines->clear();
  json_error_t error;
  Json root(json_loadb(utf8.data(), utf8.size(), JSON_DECODE_ANY | JSON_ALLOW_NUL, &error));
  if (root == nullptr) {
    plain_text_lines(utf8, lines);
    return {};
  }
  Rendering r = {lines, 0, false};
  if (selects.empty()) {
    if (holds_something(root.get())) {
      render_members(&r, "", root.get());
    } else {
      add_line(&r, json_text(root.get()));
    }
  }
  for (const Selector& selector : selects) {
    json_t* picked = pick(root.get(), selector.json_path);
    if (picked == nullptr) {
      lines->clear();
      return failure(kMsgSelectMatchedNothing, selector.written.c_str());
    }
    render_value(&r, "", selector.json_path, picked);
  }
  if (r.too_large) {
    lines->clear();
    return failure(kMsgPageTextTooLarge, static_cast<int>(kMaxPageText));
  }
  return {};
}
