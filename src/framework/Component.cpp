/*
 * Keeps each component's owner and owned list in step, and two-way free-notification links between
 * components. The destructor first tells every linked component, then frees the owned ones, then
 * leaves its own owner's list.
 */
#include "framework/Component.h"

#include <algorithm>

TComponent::TComponent(TComponent* owner) {
  if (owner != nullptr) owner->InsertComponent(this);
}

TComponent::~TComponent() {
  // Set first so Notification handlers called below see IsDestroying as true.
  fDestroying = true;
  // Tell everyone holding a pointer to us; copy first because each handler may unlink.
  const std::vector<TComponent*> linked = fFreeNotifies;
  for (TComponent* other : linked) {
    other->DropFreeLink(this);
    // The link is dropped before the handler runs, so the handler cannot reach this component
    // through it again.
    other->Notification(this, TOperation::opRemove);
  }
  fFreeNotifies.clear();
  DestroyComponents();
  if (fOwner != nullptr) fOwner->RemoveComponent(this);
}

TComponent* TComponent::Components(int index) const {
  if (index < 0 || index >= ComponentCount()) return nullptr;
  return fComponents[static_cast<std::size_t>(index)];
}

void TComponent::InsertComponent(TComponent* component) {
  // Inserting a component already owned here does nothing, so the owner is not notified twice.
  if (component == nullptr || component == this || component->fOwner == this) return;
  if (component->fOwner != nullptr) component->fOwner->RemoveComponent(component);
  fComponents.push_back(component);
  component->fOwner = this;
  Notification(component, TOperation::opInsert);
}

void TComponent::RemoveComponent(TComponent* component) {
  if (component == nullptr || component->fOwner != this) return;
  auto it = std::find(fComponents.begin(), fComponents.end(), component);
  if (it != fComponents.end()) fComponents.erase(it);
  component->fOwner = nullptr;
  Notification(component, TOperation::opRemove);
}

void TComponent::DestroyComponents() {
  // Each destructor removes its component from our list, so always take the last one.
  while (!fComponents.empty()) {
    TComponent* last = fComponents.back();
    delete last;
  }
}

void TComponent::FreeNotification(TComponent* other) {
  // Each side records the other, so whichever is destroyed first notifies the other and removes
  // itself from its list.
  if (other == nullptr || other == this) return;
  AddFreeLink(other);
  other->AddFreeLink(this);
}

void TComponent::RemoveFreeNotification(TComponent* other) {
  if (other == nullptr) return;
  DropFreeLink(other);
  other->DropFreeLink(this);
}

void TComponent::Notification(TComponent*, TOperation) {}

void TComponent::AddFreeLink(TComponent* other) {
  // Duplicates are refused, so repeated FreeNotification calls leave one link and one
  // notification.
  if (std::find(fFreeNotifies.begin(), fFreeNotifies.end(), other) == fFreeNotifies.end())
    fFreeNotifies.push_back(other);
}

void TComponent::DropFreeLink(TComponent* other) {
  fFreeNotifies.erase(std::remove(fFreeNotifies.begin(), fFreeNotifies.end(), other), fFreeNotifies.end());
}

TComponent& Application() {
  // Built on the first call and destroyed at program exit.
  static TComponent application;
  return application;
}
