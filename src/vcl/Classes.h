// Object and component bases of the toolkit layer: ownership and notifications.
#pragma once

#include <functional>
#include <vector>

namespace vcl {

class TObject {
public:
    virtual ~TObject() = default;
};

// A notification handler; empty means "not assigned".
using TNotifyEvent = std::function<void(TObject* Sender)>;

// Settings object owned by a component (no behaviour of its own).
class TPersistent : public TObject {};

// A component is destroyed by its owner, after the owner's own destructor
// body, in reverse order of creation. Destroying a component first removes
// it from its owner. Not thread-safe: components are created and destroyed
// on one thread.
class TComponent : public TPersistent {
public:
    explicit TComponent(TComponent* AOwner);
    ~TComponent() override;

    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;

    TComponent* Owner() const { return FOwner; }
    int ComponentCount() const { return static_cast<int>(FComponents.size()); }

protected:
    // Destroys the owned components now; a derived destructor calls this when
    // its components must go before its own members do.
    void DestroyComponents();

private:
    TComponent* FOwner;
    std::vector<TComponent*> FComponents;
};

}  // namespace vcl
