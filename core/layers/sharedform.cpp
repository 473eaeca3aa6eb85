/*
 * Lets requests with an equal key wait for one decode and then hold the same string. use() joins
 * an entry or adds one and decodes outside the lock, publish() wakes those who joined meanwhile,
 * and release() or take() drops the entry with its last user. mutex_ guards the entries, and
 * changed_ signals both a finished decode and a departing user.
 */
#include "core/layers/sharedform.hpp"

#include <algorithm>
#include <system_error>
#include <utility>

namespace vrn {

namespace fs = std::filesystem;

struct SharedLayerForms::Use::Entry {
    LayerFileKey key;
    bool decoding = true;
    SharedForm form;
    std::size_t users = 0;
    bool owned = false;
    bool taking = false;  // its owner waits for the readers: no new one joins
};

std::optional<LayerFileKey> layer_file_key(const fs::path& file) {
    const std::optional<FileStamp> stamp = file_stamp(file);
    if (!stamp) return std::nullopt;
    return LayerFileKey{file, *stamp};
}

SharedLayerForms::Use::Use(SharedLayerForms* forms, std::shared_ptr<Entry> entry, Role role)
    : forms_(forms), entry_(std::move(entry)), role_(role) {}

// Leaves the moved-from use without registry or entry, so its destructor releases nothing: the
// user is counted out once, and mutex_ is not locked again while use() still holds it.
SharedLayerForms::Use::Use(Use&& other) noexcept
    : forms_(std::exchange(other.forms_, nullptr)),
      entry_(std::move(other.entry_)),
      form_(std::move(other.form_)),
      role_(other.role_) {}

SharedLayerForms::Use::~Use() {
    form_.reset();  // let go before the entry counts this use as gone
    if (forms_ != nullptr && entry_) forms_->release(entry_);
}

std::string SharedLayerForms::Use::take() && {
    if (role_ != Role::Own || !form_ || forms_ == nullptr) return form_ ? *form_ : std::string();
    {
        std::unique_lock lock(forms_->mutex_);
        entry_->taking = true;
        // With two readers users is 3; each release() lowers it until only this owner's 1 is left.
        // A thread still holding another use of the entry would wait forever.
        forms_->changed_.wait(lock, [&] { return entry_->users == 1; });
        entry_->users = 0;
        entry_->form.reset();
        forms_->drop(entry_);
    }
    std::string out = std::move(*form_);
    form_.reset();
    entry_.reset();
    forms_ = nullptr;
    return out;
}

SharedLayerForms::Use SharedLayerForms::use(const LayerFileKey& key, Role role,
                                            const std::function<SharedForm()>& decode) {
    std::unique_lock lock(mutex_);
    const auto joinable = [&](const std::shared_ptr<Use::Entry>& e) {
        return e->key == key && !e->taking && !(role == Role::Own && e->owned);
    };
    if (const auto it = std::find_if(entries_.begin(), entries_.end(), joinable); it != entries_.end()) {
        Use joined(this, *it, role);
        Use::Entry& entry = *joined.entry_;
        ++entry.users;
        entry.owned = entry.owned || role == Role::Own;
        // The wait gives up the lock, but this use is already counted, so the entry stays even if
        // the decoding use goes first.
        changed_.wait(lock, [&] { return !entry.decoding; });
        joined.form_ = entry.form;
        return joined;
    }
    Use first(this, std::make_shared<Use::Entry>(), role);
    first.entry_->key = key;
    first.entry_->users = 1;
    first.entry_->owned = role == Role::Own;
    entries_.push_back(first.entry_);
    lock.unlock();
    // Those waiting are let go whatever the decode gives, an exception too.
    SharedForm form;
    try {
        form = decode();
    } catch (...) {
        // Those who joined get a null form; only the caller whose decode threw sees the exception.
        publish(*first.entry_, nullptr);
        throw;
    }
    publish(*first.entry_, form);
    first.form_ = std::move(form);
    return first;
}

void SharedLayerForms::publish(Use::Entry& entry, SharedForm form) {
    const std::lock_guard lock(mutex_);
    entry.form = std::move(form);
    entry.decoding = false;
    changed_.notify_all();
}

std::size_t SharedLayerForms::users_of(const LayerFileKey& key) const {
    const std::lock_guard lock(mutex_);
    std::size_t n = 0;
    for (const auto& e : entries_)
        if (e->key == key) n += e->users;
    return n;
}

void SharedLayerForms::release(const std::shared_ptr<Use::Entry>& entry) {
    const std::lock_guard lock(mutex_);
    if (entry->users > 0 && --entry->users == 0) {
        entry->form.reset();
        drop(entry);
    }
    changed_.notify_all();
}

// Call with mutex_ held. Compares pointers, not keys, since entries of an equal key can stand side
// by side, such as those of two owners.
void SharedLayerForms::drop(const std::shared_ptr<Use::Entry>& entry) { std::erase(entries_, entry); }

SharedLayerForms& shared_layer_forms() {
    static SharedLayerForms forms;
    return forms;
}

}  // namespace vrn
