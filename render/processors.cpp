/*
 * Appends processors to a bounded list, then picks one per band by remainder.
 */
#include "render/processors.h"

void AddProcessor(ProcessorSet* set, int32_t processor)
{
    if (set->count < 0) set->count = 0;
    if (set->count >= maxSetProcessors) return;
    set->processors[set->count++] = processor;
}

int32_t BandProcessor(const ProcessorSet& set, int32_t band)
{
    if (set.count <= 0 || band < 0) return -1;
    // Capped so the remainder stays inside the array even if count is too large.
    const int32_t count = set.count < maxSetProcessors ? set.count : maxSetProcessors;
    return set.processors[band % count];
}
