import { useRef, useState } from 'react';
import { deskOfHost } from '../../lib/deskOfHost';
import { canAdminister } from '../../lib/roles';
import { useI18n } from '../../lib/useI18n';
import { BackupPanels } from '../backup/BackupPanels';
import type { ScreenProps } from '../shared/screenProps';
import { ConnectedTab } from './ConnectedTab';
import { DesksTab } from './DesksTab';
import { EmailTab } from './EmailTab';
import { LanguageTab } from './LanguageTab';
import { PeopleTab } from './PeopleTab';
import { PoliciesTab } from './PoliciesTab';
import { SecurityTab } from './SecurityTab';
import { TextSizeTab } from './TextSizeTab';
import { useSettingsSave } from './useSettingsSave';
import { WorkflowsTab } from './WorkflowsTab';
import { WorkspaceTab } from './WorkspaceTab';

const TABS = [
  'Workspace & branding',
  'Rental workflows & processes',
  'Rental policies & pricing',
  'Language & region',
  'People & permissions',
  'Security & password',
  'Text size & shortcuts',
  'Data & backups',
  'E-mail',
  'Connected services',
  'Desks',
] as const;

type Tab = (typeof TABS)[number];

// Pairing and removing desks decides who reaches the workspace at all: administration only.
const ADMINISTRATION_TABS: readonly Tab[] = ['Desks'];

/** The element that scrolls the page; the window frame itself never scrolls. */
function scrollingAncestor(element: HTMLElement): HTMLElement | null {
  for (let parent = element.parentElement; parent; parent = parent.parentElement) {
    const overflow = getComputedStyle(parent).overflowY;
    if ((overflow === 'auto' || overflow === 'scroll') && parent.scrollHeight > parent.clientHeight)
      return parent;
  }
  return null;
}

/** Workspace preferences and rental policies, one tab at a time. */
export function SettingsScreen({ user, settings, refresh, refreshAll }: ScreenProps) {
  const { t } = useI18n();
  const tabs = canAdminister(user.role)
    ? TABS
    : TABS.filter((name) => !ADMINISTRATION_TABS.includes(name));
  const [tab, setTab] = useState<Tab>(TABS[0]);
  const save = useSettingsSave(settings, refreshAll);
  const layout = useRef<HTMLDivElement>(null);
  const menu = useRef<HTMLElement>(null);

  // A long tab leaves the page scrolled down; the next one starts at its top.
  const open = (name: Tab) => {
    setTab(name);
    // The menu sticks to the top of the page while it scrolls: above it means scrolled down.
    const top = layout.current?.getBoundingClientRect().top ?? 0;
    const menuTop = menu.current?.getBoundingClientRect().top ?? 0;
    const scroller = layout.current && scrollingAncestor(layout.current);
    if (scroller && top < menuTop - 1) scroller.scrollTop += top - menuTop;
  };

  let content;
  switch (tab) {
    case 'Workspace & branding':
      content = <WorkspaceTab settings={settings} save={save} />;
      break;
    case 'Rental workflows & processes':
      content = <WorkflowsTab settings={settings} save={save} />;
      break;
    case 'Rental policies & pricing':
      content = <PoliciesTab settings={settings} save={save} />;
      break;
    case 'Language & region':
      content = <LanguageTab settings={settings} save={save} />;
      break;
    case 'People & permissions':
      content = <PeopleTab />;
      break;
    case 'Security & password':
      content = <SecurityTab />;
      break;
    case 'Text size & shortcuts':
      content = <TextSizeTab />;
      break;
    case 'Data & backups':
      content = <BackupPanels refresh={refresh} />;
      break;
    case 'E-mail':
      content = <EmailTab />;
      break;
    case 'Connected services':
      content = <ConnectedTab />;
      break;
    case 'Desks':
      content = <DesksTab refresh={refresh} />;
      break;
  }

  return (
    <div ref={layout} className="settings-layout" data-testid="settings">
      <nav ref={menu} className="card settings-menu" aria-label={t('Settings')}>
        <ul role="tablist" aria-orientation="vertical">
          {tabs.map((name) => (
            <li key={name}>
              <button
                type="button"
                role="tab"
                aria-selected={tab === name}
                className={tab === name ? 'active' : undefined}
                onClick={() => open(name)}
                data-testid="settings-tab"
              >
                {t(name)}
              </button>
            </li>
          ))}
        </ul>
        <p className="muted settings-saved">
          {t(deskOfHost() ? 'All changes saved on the host computer' : 'All changes saved locally')}
        </p>
      </nav>
      <div className="settings-content" role="tabpanel" aria-label={t(tab)}>
        {content}
      </div>
    </div>
  );
}
