// Block lists: for each account that blocked somebody, the ordered list of
// the users it blocked. Kept as the settings text "blocks":
//   {"list_block":[{"user_id":N,"blocks":[{"block_id":N,"block_user":"..."}]}]}
// Owned by the view; UI thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tvx {

struct UserBlock {
    std::int64_t userId = 0;
    // (block id, blocked user's name in UTF-8), in the order they were added.
    std::vector<std::pair<std::int64_t, std::string>> blocks;
};

class BlockLists {
public:
    // Replaces the entries with those of `text`; a text that does not parse
    // gives no entries. Members of the wrong type read as their defaults
    // (0, empty). The current entry is cleared.
    void Load(const std::string& text);

    // Empty text when there are no entries; otherwise every entry with at
    // least one pair, in order, as compact JSON.
    std::string Save() const;

    // Sign-in: the entry of `userId` becomes current, appended when missing.
    void SelectAccount(std::int64_t userId);
    // Sign-out: no current entry.
    void ClearAccount() { current_.reset(); }

    // Appends the pair to the current entry unless its block id is already
    // there. Returns false when nothing was added (no current entry, or a
    // duplicate).
    bool Block(std::int64_t blockId, const std::string& userName);
    // Removes the pair with `blockId` from the current entry.
    bool Unblock(std::int64_t blockId);
    bool IsBlocked(std::int64_t blockId) const;

    const std::vector<UserBlock>& Entries() const { return entries_; }
    // The entry of the signed-in account, or null.
    const UserBlock* Current() const;

private:
    std::vector<UserBlock> entries_;
    std::optional<std::size_t> current_;
};

}  // namespace tvx
