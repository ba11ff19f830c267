/*
 * Runs body directly when the caller's stack holds the levels, otherwise through run_with_stack,
 * and reports through console::falha if that returns false.
 */
#include "deep_stack.hpp"

namespace console::detail {

void call_with_large_stack(long long levels, void (*body)(void*), void* context)
{
    if (own_stack_holds(levels)) {
        body(context);
        return;
    }
    if (!run_with_stack(large_stack_bytes(), body, context))
        console::falha("nao ha memoria para a pilha de %d niveis de recursao", profundidadeMaxima);
}

} // namespace console::detail
