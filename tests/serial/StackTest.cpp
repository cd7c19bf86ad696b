/*
 * Checks the pointer stack: items come back last in, first out, popping an empty stack raises
 * EGenericAlg, and the stack owns its nodes but not the items.
 */
#include "serial/GenAlg.h"

#include <gtest/gtest.h>

using serial::TStack;

TEST(Stack, PopsInReverseOrderOfPush)
{
    TStack Stack;
    int A = 1, B = 2;
    EXPECT_TRUE(Stack.IsEmpty());
    Stack.Push(&A);
    Stack.Push(&B);
    EXPECT_FALSE(Stack.IsEmpty());
    EXPECT_EQ(Stack.Pop(), &B);
    EXPECT_EQ(Stack.Pop(), &A);
    EXPECT_TRUE(Stack.IsEmpty());
}

TEST(Stack, PopOnEmptyRaises)
{
    TStack Stack;
    try {
        Stack.Pop();
        FAIL() << "no exception";
    } catch (const serial::EGenericAlg& E) {
        EXPECT_EQ(E.Message(), "Stack is empty");
    }
}

TEST(Stack, DestroyingFreesNodesNotItems)
{
    int Item = 7;
    {
        TStack Stack;
        Stack.Push(&Item);
        // A null item still takes a node, which the destructor has to free.
        Stack.Push(nullptr);
    }
    EXPECT_EQ(Item, 7);  // and the sanitizer build sees no leak of the nodes
}
