// TStack: a last-in, first-out list of untyped pointers.
#pragma once

#include "vcl/SysUtils.h"

namespace serial {

class EGenericAlg : public vcl::Exception {
public:
    using vcl::Exception::Exception;
};

class TGenericStruct {
public:
    virtual ~TGenericStruct() = default;
    virtual bool IsEmpty() const = 0;
};

// Destroying the stack frees its nodes, never their items.
class TStack : public TGenericStruct {
public:
    TStack() = default;
    ~TStack() override;
    TStack(const TStack&) = delete;
    TStack& operator=(const TStack&) = delete;

    void Push(void* Item);
    // Raises EGenericAlg "Stack is empty" on an empty stack.
    void* Pop();
    bool IsEmpty() const override { return FTop == nullptr; }

private:
    struct TNode {
        void* Item;
        TNode* Next;
    };
    TNode* FTop = nullptr;
};

}  // namespace serial
