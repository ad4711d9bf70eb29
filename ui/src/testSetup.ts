// The unit tests wait for outcomes, never against a deadline: on a loaded machine a render may
// take seconds, so the library's waits and the runner's limits are only a guard against a hang.
import { configure } from '@testing-library/dom';

configure({ asyncUtilTimeout: 60_000 });
