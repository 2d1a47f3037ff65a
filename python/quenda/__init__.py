# SPDX-License-Identifier: MIT
"""The QM3816 data-acquisition card from Python, over the QUENDA library (ctypes, numpy).

    import quenda

    with quenda.Card() as card:
        data = card.acquire(channels=4, rate=1000, scans=100, blocks=10)

Failures raise quenda.Error (code, name, meaning, call); arguments out of range ValueError, of
another type TypeError. Gains are factors (1, 2, 4, 8); what acquire() returns is a
Recording, a numpy array with the run's facts (per_channel_rate, start_time, channels, unit,
simulated). The library is found through
QUENDA_LIBRARY, the source tree's build folder, or the system's library path.
"""

from ._card import Block, Card, CardInfo, ConfigRecord, Snapshot, Stream
from ._errors import (CARD_NOT_IDENTIFIED, CODES, REFUSED_WITHOUT_CODE, BlocksLost,
                      CardNotIdentified, Error, Timeout, TriggerTimeout)
from ._library import library
from ._measurement import GAIN_FACTORS, RatePlan, Units
from ._provenance import Provenance
from ._recording import Recording, RunInfo, TriggerInfo
from ._rules import (EdgeDetector, TriggeredCapture, parse_channel_list, parse_quantity,
                     parse_trigger_condition)

__all__ = ["Block", "BlocksLost", "Card", "CardInfo", "CardNotIdentified", "CODES",
           "ConfigRecord", "EdgeDetector", "Error", "GAIN_FACTORS", "Provenance", "RatePlan",
           "Recording", "RunInfo", "Snapshot", "Stream", "Timeout", "TriggerInfo",
           "TriggerTimeout", "TriggeredCapture", "Units",
           "library", "parse_channel_list", "parse_quantity", "parse_trigger_condition",
           "CARD_NOT_IDENTIFIED", "REFUSED_WITHOUT_CODE"]
