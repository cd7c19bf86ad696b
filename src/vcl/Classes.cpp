/*
 * Links each component into its owner's list and unlinks it again, whichever of the two is
 * destroyed first.
 */
#include "vcl/Classes.h"

#include <algorithm>
#include <memory>

namespace vcl {

TComponent::TComponent(TComponent* AOwner) : FOwner(AOwner)
{
    if (FOwner)
        FOwner->FComponents.push_back(this);
}

TComponent::~TComponent()
{
    DestroyComponents();
    if (FOwner) {
        auto& Siblings = FOwner->FComponents;
        Siblings.erase(std::remove(Siblings.begin(), Siblings.end(), this), Siblings.end());
    }
}

void TComponent::DestroyComponents()
{
    while (!FComponents.empty()) {
        // The child's destructor removes it from FComponents.
        std::unique_ptr<TComponent> Child(FComponents.back());
        // A null owner makes the child's destructor skip its erase; pop_back drops the entry
        // before Child is deleted.
        Child->FOwner = nullptr;
        FComponents.pop_back();
    }
}

}  // namespace vcl
