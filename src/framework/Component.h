// The component model: every component may have an owner that frees it, and any component
// may ask to be told when another one goes away (free notification), so it can drop its
// plain pointer before it dangles.
//
// A component created with an owner is owned by it: the owner's destructor frees what is
// still in its list. A component freed earlier (by a unique_ptr member of its owner, or by
// `delete`) leaves its owner's list itself, so each component is freed exactly once.
#pragma once

#include "framework/Object.h"

#include <string>
#include <vector>

enum class TOperation { opInsert, opRemove };

class TComponent : public TObject {
 public:
  explicit TComponent(TComponent* owner = nullptr);
  virtual ~TComponent();
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  TComponent* Owner() const { return fOwner; }
  int ComponentCount() const { return static_cast<int>(fComponents.size()); }
  TComponent* Components(int index) const;  // nullptr outside 0..ComponentCount()-1

  const std::string& Name() const { return fName; }
  void SetName(const std::string& name) { fName = name; }

  // Moves the component into `owner`'s list (out of its previous owner's).
  void InsertComponent(TComponent* component);
  void RemoveComponent(TComponent* component);
  // Frees every owned component, last created first.
  void DestroyComponents();

  // `other` gets Notification(this, opRemove) when this component is destroyed, and the
  // other way round: the link is dropped by whichever of the two goes first.
  void FreeNotification(TComponent* other);
  void RemoveFreeNotification(TComponent* other);

  bool IsDestroying() const { return fDestroying; }

 protected:
  // Called on the owner and on every component linked by FreeNotification. An owner may be
  // called while its own members are being destroyed (a unique_ptr member freeing an owned
  // component): an override should only clear pointers there.
  virtual void Notification(TComponent* component, TOperation operation);

 private:
  void AddFreeLink(TComponent* other);
  void DropFreeLink(TComponent* other);

  TComponent* fOwner = nullptr;
  std::vector<TComponent*> fComponents;
  std::vector<TComponent*> fFreeNotifies;
  std::string fName;
  bool fDestroying = false;
};

// The root component of the program: owns the top-level components (forms, the settings'
// language walk starts here). Its components are freed by DestroyComponents at shutdown.
TComponent& Application();
