#include "sync/push_reader.h"

#include "common/error.h"

namespace quillora::sync {
namespace {

using json = nlohmann::json;

// A SAX handler that builds a document as nlohmann's own does, but hands the
// records of the two lists over as soon as each is complete.
class Reader {
public:
    using number_integer_t = json::number_integer_t;
    using number_unsigned_t = json::number_unsigned_t;
    using number_float_t = json::number_float_t;
    using string_t = json::string_t;
    using binary_t = json::binary_t;

    explicit Reader(const RecordHandler& onRecord) : onRecord_(onRecord) {}

    bool null() { return value(nullptr); }
    bool boolean(bool v) { return value(v); }
    bool number_integer(number_integer_t v) { return value(v); }
    bool number_unsigned(number_unsigned_t v) { return value(v); }
    bool number_float(number_float_t v, const string_t&) { return value(v); }
    bool string(string_t& v) { return value(std::move(v)); }
    bool binary(binary_t&) { return false; }
    bool key(string_t& k) {
        key_ = std::move(k);
        return true;
    }
    bool start_object(std::size_t) { return open(json::object()); }
    bool start_array(std::size_t) { return open(json::array()); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }
    template <class Exception>
    bool parse_error(std::size_t, const std::string&, const Exception&) {
        throw badRequest("The request body is not valid JSON");
    }

    json& root() { return root_; }

private:
    // The list being read when the top of the stack is one of the two record lists.
    bool inRecordList() const { return stack_.size() == 2 && stack_[1]->is_array() && !list_.empty(); }

    json* place(json&& v) {
        if (stack_.empty()) {
            root_ = std::move(v);
            return &root_;
        }
        json& top = *stack_.back();
        if (top.is_array()) {
            top.push_back(std::move(v));
            return &top.back();
        }
        if (stack_.size() == 1) list_ = key_ == "prompts" || key_ == "snippets" ? key_ : std::string();
        json& slot = top[key_];
        slot = std::move(v);
        return &slot;
    }

    bool value(json&& v) {
        if (inRecordList()) {
            onRecord_(list_, std::move(v), index_++);
            return true;
        }
        place(std::move(v));
        return true;
    }

    bool open(json&& container) {
        const bool record = inRecordList();
        stack_.push_back(place(std::move(container)));
        if (record) recordDepth_ = stack_.size();
        return true;
    }

    bool close() {
        const bool record = stack_.size() == recordDepth_;
        stack_.pop_back();
        if (record) {
            json& list = *stack_.back();
            onRecord_(list_, std::move(list.back()), index_++);
            list.erase(list.size() - 1);
            recordDepth_ = 0;
        }
        if (stack_.size() == 1) {
            list_.clear();
            index_ = 0;
        }
        return true;
    }

    const RecordHandler& onRecord_;
    json root_;
    std::vector<json*> stack_;
    std::string key_;
    std::string list_;  // "prompts" or "snippets" while inside one of them
    std::size_t index_ = 0;
    std::size_t recordDepth_ = 0;
};

}  // namespace

json readPush(std::string_view body, const RecordHandler& onRecord) {
    Reader reader(onRecord);
    json::sax_parse(body.begin(), body.end(), &reader);
    return std::move(reader.root());
}

}  // namespace quillora::sync
