#pragma once
// The process-wide message bus.  Listeners subscribe to one message class; SendMessage delivers
// a message synchronously, on the sender's thread, to every listener of exactly its class, then
// frees it.  Subscribe, unsubscribe and send may be called from any thread.  Listeners run
// without the bus's lock held, so a listener may subscribe or unsubscribe, on any thread.
#include <QObject>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <type_traits>
#include <typeindex>
#include <vector>

// Base of every message class.  The bus owns a message from SendMessage on.
class TMessageBase {
public:
    virtual ~TMessageBase() = default;
};

class TMessageManager {
public:
    // The sender is whatever the sending code passes (a window, the polling thread, or none).
    using Listener = std::function<void(QObject* sender, const TMessageBase& message)>;

    TMessageManager() = default;
    TMessageManager(const TMessageManager&) = delete;
    TMessageManager& operator=(const TMessageManager&) = delete;

    // The one bus of the process; lives until the process ends.
    static TMessageManager& DefaultManager();

    // Returns an id, unique within this manager, for Unsubscribe.
    int SubscribeToMessage(std::type_index messageClass, Listener listener);

    template <class TMsg>
    int SubscribeToMessage(std::function<void(QObject* sender, const TMsg& message)> listener) {
        static_assert(std::is_base_of_v<TMessageBase, TMsg>);
        return SubscribeToMessage(
            typeid(TMsg), [fn = std::move(listener)](QObject* sender, const TMessageBase& m) {
                fn(sender, static_cast<const TMsg&>(m));
            });
    }
    template <class TMsg>
    int SubscribeToMessage(std::function<void(const TMsg& message)> listener) {
        static_assert(std::is_base_of_v<TMessageBase, TMsg>);
        return SubscribeToMessage(typeid(TMsg),
                                  [fn = std::move(listener)](QObject*, const TMessageBase& m) {
                                      fn(static_cast<const TMsg&>(m));
                                  });
    }

    // Once this returns the listener is not started again; a call already running on another
    // thread goes on to its end.  An unknown id is ignored.
    void Unsubscribe(std::type_index messageClass, int id);
    template <class TMsg> void Unsubscribe(int id) { Unsubscribe(typeid(TMsg), id); }

    // Calls the listeners of the message's own class in subscription order; listeners added
    // meanwhile wait for the next message.  Returns how many listeners got the message (0: none
    // was subscribed, so nobody acted on it).  The message is freed before this returns, also
    // when a listener throws: the exception then reaches the caller and later listeners are
    // skipped.
    int SendMessage(QObject* sender, std::unique_ptr<TMessageBase> message);

    int ListenerCount(std::type_index messageClass) const;

private:
    struct Subscription {
        int id;
        Listener listener;
        bool active = true; // guarded by mutex_
    };
    using SubscriptionList = std::vector<std::shared_ptr<Subscription>>;

    bool isActive(const Subscription& s) const;

    mutable std::mutex mutex_;
    std::map<std::type_index, SubscriptionList> listeners_;
    int lastId_ = 0;
};
