#include "platform/MessageManager.h"

#include <algorithm>

TMessageManager& TMessageManager::DefaultManager() {
    static TMessageManager manager;
    return manager;
}

int TMessageManager::SubscribeToMessage(std::type_index messageClass, Listener listener) {
    std::lock_guard lock(mutex_);
    const int id = ++lastId_;
    listeners_[messageClass].push_back(
        std::make_shared<Subscription>(Subscription{id, std::move(listener)}));
    return id;
}

void TMessageManager::Unsubscribe(std::type_index messageClass, int id) {
    std::lock_guard lock(mutex_);
    auto it = listeners_.find(messageClass);
    if (it == listeners_.end())
        return;
    auto& list = it->second;
    auto pos = std::find_if(list.begin(), list.end(), [id](const auto& s) { return s->id == id; });
    if (pos == list.end())
        return;
    // A send in progress holds its own copy of the list; the flag keeps it from calling this one.
    (*pos)->active = false;
    list.erase(pos);
}

bool TMessageManager::isActive(const Subscription& s) const {
    std::lock_guard lock(mutex_);
    return s.active;
}

int TMessageManager::SendMessage(QObject* sender, std::unique_ptr<TMessageBase> message) {
    if (!message)
        return 0;
    SubscriptionList targets;
    {
        std::lock_guard lock(mutex_);
        auto it = listeners_.find(typeid(*message));
        if (it != listeners_.end())
            targets = it->second;
    }
    // No lock while listeners run: the command dispatch unsubscribes and resubscribes from inside
    // its listener, and a listener may wait for another thread that uses the bus.
    int reached = 0;
    for (const auto& s : targets) {
        if (isActive(*s)) {
            ++reached;
            s->listener(sender, *message);
        }
    }
    return reached;
}

int TMessageManager::ListenerCount(std::type_index messageClass) const {
    std::lock_guard lock(mutex_);
    auto it = listeners_.find(messageClass);
    return it == listeners_.end() ? 0 : int(it->second.size());
}
