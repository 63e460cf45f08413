// How many processors the walk may use.
#ifndef ZENKAR_DUMP_PROCESSORS_H_
#define ZENKAR_DUMP_PROCESSORS_H_

namespace zenkar {

// How many processors this process may run on (its affinity), at least 1.
int UsableProcessors();

}  // namespace zenkar

#endif  // ZENKAR_DUMP_PROCESSORS_H_
