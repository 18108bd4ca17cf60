import { canWorkBookings } from '../../lib/roles';
import { NewReservationButton } from '../rentals/NewReservationDialog';
import { OverviewScreen as SectionTiles } from '../sections/OverviewScreen';
import type { ScreenProps } from '../shared/screenProps';

export function OverviewScreen({ sections, openSection, user, refreshAll }: ScreenProps) {
  return (
    <>
      {canWorkBookings(user.role) && <NewReservationButton onCreated={refreshAll} />}
      <SectionTiles
        sections={sections.filter((s) => s.key !== 'Dashboard').map((s) => s.key)}
        onOpen={openSection}
      />
    </>
  );
}
