import { createRouter, createWebHistory } from 'vue-router';
import SearchView from './views/SearchView.vue';
import LibraryView from './views/LibraryView.vue';
import PeopleView from './views/PeopleView.vue';

export const routes = [
  { path: '/', redirect: '/search' },
  { path: '/search', name: 'Search', component: SearchView },
  { path: '/library', name: 'Library', component: LibraryView },
  { path: '/people', name: 'People', component: PeopleView },
];

export function createAppRouter(history = createWebHistory('/')) {
  return createRouter({
    history,
    routes,
    // One class for the current link, whether or not the match is exact.
    linkActiveClass: 'active',
    linkExactActiveClass: 'active',
  });
}
