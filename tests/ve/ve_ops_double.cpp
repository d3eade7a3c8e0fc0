// SPDX-License-Identifier: BSD-2-Clause
#include "ve/ve_ops_double.h"

#include <cstring>

namespace vetest {

namespace {
// Test double for the video-engine table: the constructor points both tables at the same static
// functions and publishes itself in this pointer, since table functions receive no pointer to the
// double. A call through a table then records itself in the live double and takes its answer from
// that object's fields. The pointer is set from construction to destruction, so calls must fall
// within that span, and two lifetimes must not overlap.
VeOpsDouble *g_double = nullptr;
}

struct DoubleSlots {
    static int32_t reset(void *handle)
    {
        g_double->resets.push_back(handle);
        return g_double->reset_result;
    }

    // One function per table, so that a call shows which table it came
    // through.
    template <int Table>
    static volatile uint32_t *get_register_block(void *handle, int32_t selector)
    {
        VeOpsDouble &d = *g_double;
        d.lookups.push_back({Table == 0 ? &d.table : &d.second_table, handle, selector});
        volatile uint32_t *block = selector == 0   ? d.core
                                   : selector == 1 ? d.mpeg
                                   : selector == 3 ? d.mode2
                                                   : d.unknown;
        // A null entry in serve keeps the block chosen above, so selector 2 gives `unknown` unless
        // serve[2] is set.
        if (selector >= 0 && selector < 4 && d.serve[selector])
            block = d.serve[selector];
        // The call is already recorded, so the hook's number starts at 1. The block is already
        // chosen: changing serve here affects the next call.
        if (d.on_lookup)
            d.on_lookup(d.lookups.size(), selector);
        return block;
    }

    static void unexpected() { ++g_double->unexpected_slot_calls; }
};

VeOpsDouble::VeOpsDouble()
{
    for (VeOps *t : {&table, &second_table}) {
        t->slot0 = t->slot1 = t->slot2 = t->slot3 = DoubleSlots::unexpected;
        t->slot5 = t->slot6 = t->slot7 = DoubleSlots::unexpected;
        t->reset = DoubleSlots::reset;
    }
    table.getRegisterBlock = DoubleSlots::get_register_block<0>;
    second_table.getRegisterBlock = DoubleSlots::get_register_block<1>;
    // The callers' own fields hold a pattern that the library must not need.
    memset(control.callerFields, 0xA5, sizeof control.callerFields);
    memset(reset_record.callerFields, 0x5A, sizeof reset_record.callerFields);
    control.veOps = &table;
    control.veHandle = handle();
    reset_record.veOps = &table;
    reset_record.veHandle = handle();
    g_double = this;
}

VeOpsDouble::~VeOpsDouble() { g_double = nullptr; }

std::vector<int32_t> VeOpsDouble::selectors() const
{
    std::vector<int32_t> s;
    for (const Lookup &l : lookups)
        s.push_back(l.selector);
    return s;
}

}  // namespace vetest
