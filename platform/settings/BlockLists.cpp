/*
 * Keeps one block list per account in memory and converts it to and from the settings JSON. Load()
 * rebuilds entries_ from text, and SelectAccount() picks or appends the signed-in account's entry
 * by index. Block, Unblock and IsBlocked work only on that current entry, and Save() writes the
 * entries back. The index stays valid because entries are only appended, except in Load(), which
 * clears the index too.
 */
#include "platform/settings/BlockLists.h"

#include <json/json.h>

#include <algorithm>

#include "platform/json/JsonText.h"

namespace tvx {
namespace {

// Anything that is not an integer fitting in 64 bits, including a missing member, reads as 0.
std::int64_t IntOr0(const Json::Value& v) {
    return v.isInt64() ? v.asInt64() : 0;
}

}  // namespace

void BlockLists::Load(const std::string& text) {
    entries_.clear();
    current_.reset();
    const std::optional<Json::Value> parsed = ParseJsonText(text);
    if (!parsed || !parsed->isObject()) return;
    const Json::Value& list = (*parsed)["list_block"];
    if (!list.isArray()) return;
    for (const Json::Value& element : list) {
        if (!element.isObject()) continue;
        UserBlock entry;
        entry.userId = IntOr0(element["user_id"]);
        const Json::Value& blocks = element["blocks"];
        if (blocks.isArray()) {
            for (const Json::Value& pair : blocks) {
                if (!pair.isObject()) continue;
                const Json::Value& name = pair["block_user"];
                entry.blocks.emplace_back(IntOr0(pair["block_id"]),
                                          name.isString() ? name.asString() : std::string());
            }
        }
        // An entry is kept even when its blocks are missing or empty, so SelectAccount finds it;
        // Save drops it again.
        entries_.push_back(std::move(entry));
    }
}

std::string BlockLists::Save() const {
    // Entries that exist but all have no pairs still give {"list_block":[]}, not empty text.
    if (entries_.empty()) return {};
    Json::Value list(Json::arrayValue);
    for (const UserBlock& entry : entries_) {
        if (entry.blocks.empty()) continue;
        Json::Value element(Json::objectValue);
        element["user_id"] = Json::Int64(entry.userId);
        Json::Value blocks(Json::arrayValue);
        for (const auto& [id, name] : entry.blocks) {
            Json::Value pair(Json::objectValue);
            pair["block_id"] = Json::Int64(id);
            pair["block_user"] = name;
            blocks.append(pair);
        }
        element["blocks"] = blocks;
        list.append(element);
    }
    Json::Value root(Json::objectValue);
    root["list_block"] = list;
    return ToCompactJson(root);
}

void BlockLists::SelectAccount(std::int64_t userId) {
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        if (entries_[i].userId == userId) {
            current_ = i;
            return;
        }
    }
    // A new account gets an empty entry, which Save leaves out until something is blocked.
    entries_.push_back(UserBlock{userId, {}});
    current_ = entries_.size() - 1;
}

const UserBlock* BlockLists::Current() const {
    return current_ ? &entries_[*current_] : nullptr;
}

bool BlockLists::IsBlocked(std::int64_t blockId) const {
    const UserBlock* entry = Current();
    return entry && std::any_of(entry->blocks.begin(), entry->blocks.end(),
                                [&](const auto& pair) { return pair.first == blockId; });
}

bool BlockLists::Block(std::int64_t blockId, const std::string& userName) {
    if (!current_ || IsBlocked(blockId)) return false;
    entries_[*current_].blocks.emplace_back(blockId, userName);
    return true;
}

bool BlockLists::Unblock(std::int64_t blockId) {
    if (!current_) return false;
    auto& blocks = entries_[*current_].blocks;
    // Only the first matching pair goes. Block never adds a duplicate, but a loaded text may
    // contain one.
    const auto it = std::find_if(blocks.begin(), blocks.end(),
                                 [&](const auto& pair) { return pair.first == blockId; });
    if (it == blocks.end()) return false;
    blocks.erase(it);
    return true;
}

}  // namespace tvx
