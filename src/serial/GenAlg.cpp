/*
 * Implements the stack as a singly linked chain whose head is the newest node.
 */
#include "serial/GenAlg.h"

namespace serial {

TStack::~TStack()
{
    while (FTop) {
        TNode* Node = FTop;
        FTop = Node->Next;
        delete Node;
    }
}

void TStack::Push(void* Item)
{
    FTop = new TNode{Item, FTop};
}

void* TStack::Pop()
{
    if (!FTop)
        throw EGenericAlg("Stack is empty");
    TNode* Node = FTop;
    FTop = Node->Next;
    // Item is copied out before its node is freed.
    void* Item = Node->Item;
    delete Node;
    return Item;
}

}  // namespace serial
